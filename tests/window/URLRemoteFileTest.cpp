/*
 * Follows a download that the browser engine runs itself, from its creation as a running record,
 * through response, bytes and end, to its saved form and back. A fake transfer supplies the
 * address and counts cancels, while the tests report progress to the record through its note
 * methods. After a restore there is no transfer to continue, so the record leads back to the page
 * it came from.
 */
#include "engine/URLRemoteFile.h"

#include "common/ErrorDomains.h"
#include "common/States.h"
#include "engine/CURLRemoteFile.h"
#include "platform/ArchiveFields.h"
#include "platform/KeyedUnarchiver.h"
#include "tests/support/TempDir.h"
#include "window/QueueSessionArchive.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace plovik {
namespace {

// Stands in for the browser engine's transfer, which the record only asks for its address and
// cancels.
class FakeBrowserDownload : public BrowserDownload {
public:
    explicit FakeBrowserDownload(QUrl url) : url_(std::move(url)) {}
    QUrl requestURL() const override { return url_; }
    void cancel() override { ++cancels; }
    // A count instead of a flag, so a test can tell one cancel from two.
    int cancels = 0;

private:
    QUrl url_;
};

// The page and the file have different addresses, so the tests can tell which of the two a record
// reports.
const QUrl page(QStringLiteral("http://127.0.0.1:9/browser/index.html"));
const QUrl fileURL(QStringLiteral("http://127.0.0.1:9/files/a.bin"));

class URLRemoteFileTest : public ::testing::Test {
protected:
    // The trailing slash marks the path as a folder, so a file name resolved against it lands
    // inside and does not replace the last component.
    QUrl folder() const { return QUrl::fromLocalFile(dir.path() + QLatin1Char('/')); }
    // Each call makes a new record over the same fake transfer, so records made in one test share
    // its cancel count.
    URLRemoteFilePtr running() { return URLRemoteFile::create(download, folder(), page); }

    test::TempDir dir;
    std::shared_ptr<FakeBrowserDownload> download = std::make_shared<FakeBrowserDownload>(fileURL);
};

TEST_F(URLRemoteFileTest, RunsBeforeTheListKnowsItAndTakesNameAndSizeFromTheResponse) {
    const URLRemoteFilePtr record = running();
    EXPECT_EQ(record->currentState(), RF_RUNNING);
    EXPECT_TRUE(record->hasSpeedometerTimer());
    EXPECT_FALSE(record->supportsControl());
    EXPECT_FALSE(record->supportsRecovery());
    EXPECT_EQ(record->URL(), fileURL);
    // Before the response there is no file name, so the suggestion is built from the page address.
    EXPECT_EQ(record->suggestedFileName(), QStringLiteral("Download from ") + page.toString());
    EXPECT_EQ(record->fileSize(), 0);
    // Equal shared pointers mean one object: a copy does not put a second record over the same
    // transfer.
    EXPECT_EQ(record->copy(), record);

    // The response gives -1 for an unknown length, and the record passes it on, distinct from the
    // 0 it reported before any response.
    record->noteServerResponse(
        {fileURL, -1, QStringLiteral("a.bin"), QStringLiteral("application/octet-stream")});
    EXPECT_EQ(record->fileSize(), -1);
    EXPECT_EQ(record->fileName(), QStringLiteral("a.bin"));
    EXPECT_EQ(record->finalFilePath(), QUrl::fromLocalFile(dir.path() + QStringLiteral("/a.bin")));
    record->noteBytesDownloaded(300);
    record->noteBytesDownloaded(200);
    // Byte notes are increments, not totals: 300 + 200 = 500.
    EXPECT_EQ(record->totalBytesDownloaded(), 500);

    record->noteSucceeded();
    EXPECT_EQ(record->currentState(), RF_SUCCEEDED);
}

TEST_F(URLRemoteFileTest, StoppingCancelsTheTransferAndRemovingKeepsOnlyAFailedDownloadsFile) {
    struct Case {
        const char* name;
        bool fail;
        bool fileKept;
    };
    for (const Case& c : {Case{"stopped", false, false}, Case{"failed", true, true}}) {
        SCOPED_TRACE(c.name);
        const URLRemoteFilePtr record = running();
        record->noteServerResponse({fileURL, 4, QStringLiteral("%1.bin").arg(c.name), {}});
        // The fake transfer writes nothing, so the test puts a file where the record expects it,
        // to see whether removeFiles deletes it.
        QFile file(record->finalFilePath().toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        if (c.fail)
            record->noteFailedWithError(Error(ErrorDomain::plovik(), 2, QStringLiteral("Network failed")));
        else
            EXPECT_TRUE(record->stop());
        // A failure reported by the transfer must not cancel it again; stopping cancels it exactly
        // once.
        EXPECT_EQ(download->cancels, c.fail ? 0 : 1);
        Error error;
        // Removing succeeds without an error in both cases, even where the file is left in place.
        EXPECT_TRUE(record->removeFiles(&error));
        EXPECT_FALSE(error);
        EXPECT_EQ(QFileInfo::exists(file.fileName()), c.fileKept);
        // Both cases share one fake, so the count has to start again from zero.
        download->cancels = 0;
    }
}

TEST_F(URLRemoteFileTest, TheSavedQueueKeepsOnlyThePageAndTheRestoredDownloadLeadsBackToIt) {
    const URLRemoteFilePtr record = running();
    record->noteServerResponse({fileURL, 10, QStringLiteral("a.bin"), {}});
    const RemoteFilePtr curl = CURLRemoteFile::create(fileURL, 2, folder());
    const QByteArray saved = QueueSessionArchive::encode({curl, record});

    const std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(saved);
    ASSERT_TRUE(top);
    const QList<ArchiveValue> elements =
        top->array(QStringLiteral("remoteFiles")).value_or(QList<ArchiveValue>{});
    ASSERT_EQ(elements.size(), 2);
    // Elements keep the order given to encode, so index 1 is the browser download.
    const std::optional<ArchiveFields> fields = elements[1].toObject(QStringLiteral("URLRemoteFile"));
    ASSERT_TRUE(fields);
    // Exactly one field is saved: the file's address, size and name, all known by now, are not
    // written.
    EXPECT_EQ(fields->size(), 1);
    EXPECT_EQ(fields->url(QStringLiteral("sourceURL")), page);

    const auto decoded = QueueSessionArchive::decode(saved);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->files.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CURLRemoteFile>(decoded->files[0]));
    const auto restored = std::dynamic_pointer_cast<URLRemoteFile>(decoded->files[1]);
    ASSERT_TRUE(restored);
    // The record was running when saved but comes back in its initial state, and its URL is now
    // the page, no longer the file.
    EXPECT_EQ(restored->currentState(), RF_INIT);
    EXPECT_EQ(restored->sourceURL(), page);
    EXPECT_EQ(restored->URL(), page);
    EXPECT_EQ(restored->suggestedFileName(), QStringLiteral("Download from ") + page.toString());

    Error error;
    // Readying a restored record fails because its address is a web page; the error reaches the
    // caller and is also kept on the record.
    EXPECT_FALSE(restored->makeReadyAndBlock(nullptr, &error));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage));
    EXPECT_EQ(restored->currentState(), RF_FAILED);
    EXPECT_TRUE(restored->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage));

    // An element without its page is no download.
    EXPECT_FALSE(
        URLRemoteFile::createWithArchive(ArchiveValue::fromObject(QStringLiteral("URLRemoteFile"), {})));
}

} // namespace
} // namespace plovik
