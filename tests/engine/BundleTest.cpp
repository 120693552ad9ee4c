/*
 * Exercises the folder a download keeps until it is finished: what its progress file holds, how a
 * record is opened from it again, how saves reach the disk, and how the folder is moved and
 * removed. Typically prepared() readies a record against a test server, which puts data and
 * progress into the bundle; the test then changes the record or the files and compares the disk,
 * or a second record opened from the bundle, with what was there before. Background saves pass
 * through one shared queue, so the tests for them block its worker with HeldSaveWorker, whose
 * destructor drains the queue before the disk is looked at.
 */
#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "engine/ProgressSaveQueue.h"
#include "platform/KeyedUnarchiver.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using namespace plovik;
using test::TestServers;

namespace {

// Keeps the progress-save worker busy, as a disk that does not answer would, until released.
class HeldSaveWorker {
public:
    // Queues a job that sleeps until release() is called, so saves queued after it wait behind it.
    // The job uses this object's members through the captured pointer, so the object must outlive
    // the job.
    HeldSaveWorker() {
        ProgressSaveQueue::shared().async([this] {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return isReleased_; });
        });
    }
    // Release comes first, since waiting for a worker that is still held would never end. The wait
    // keeps the mutex and the condition alive until the job has left them, and it also means that
    // saves queued during the object's life are done once its scope closes.
    ~HeldSaveWorker() {
        release();
        ProgressSaveQueue::shared().waitForPending();
    }
    HeldSaveWorker(const HeldSaveWorker&) = delete;
    HeldSaveWorker& operator=(const HeldSaveWorker&) = delete;

    void release() {
        {
            // The flag changes under the mutex, so the change cannot fall between the worker's
            // check of it and its going to sleep, which would lose the wake-up.
            std::lock_guard lock(mutex_);
            isReleased_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    // Remembers the release, so a job that starts only after release() passes straight through,
    // and a spurious wake-up does not end the wait early.
    bool isReleased_ = false;
};

// Bundles of files larger than a probe reads whole: a smaller one goes to its place without one.
class BundleTest : public testing::Test {
protected:
    test::TempDir folder;

    void SetUp() override { test::trustTestServers(); }

    // Returns a record that has been readied but has downloaded no further, with its bundle in the
    // test's folder. A failure to get ready is recorded without ending the test, so the record
    // comes back even then.
    CURLRemoteFilePtr prepared(const QString& path, quint64 connections) {
        auto download = CURLRemoteFile::create(QUrl(TestServers::value("HTTP_BASE") + path), connections,
                                               QUrl::fromLocalFile(folder.path()));
        Error error;
        EXPECT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
        return download;
    }

    // A missing file and an empty one both give an empty array. Tests that must tell them apart
    // also list the folder.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(BundleTest, ProgressFileOfThreeRangesDecodesToTheArchivedLayout) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 3);
    const QString bundle = folder.file(QStringLiteral("1MiB-plus-7.bin.pkdownload"));
    EXPECT_EQ(download->bundlePath().toLocalFile(), bundle);
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files, QDir::Name), (QStringList{"data", "progress"}));

    const QByteArray xml = contents(bundle + QStringLiteral("/progress"));
    EXPECT_TRUE(xml.startsWith("<?xml")) << "an XML property list";
    EXPECT_TRUE(xml.contains("<string>NSKeyedArchiver</string>"));
    EXPECT_TRUE(xml.contains("<string>CurlEasy</string>"));
    Error error;
    const std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(xml, &error);
    ASSERT_TRUE(top) << error.description().toStdString();
    EXPECT_EQ(top->url(QStringLiteral("URL")), download->URL());
    EXPECT_EQ(top->integer(QStringLiteral("fileSize")), 1048583);
    EXPECT_FALSE(top->contains(QStringLiteral("HTTPReferer"))) << "absent without a referer";
    // A missing array becomes an empty list, so it fails on the size check below instead of on
    // access to an absent value.
    const QList<ArchiveValue> handles =
        top->array(QStringLiteral("easyHandles")).value_or(QList<ArchiveValue>{});
    ASSERT_EQ(handles.size(), 3);
    // The size 1048583 divided by 3 is 349527 with 2 left over, and the last range takes the rest:
    // 1048583 - 699054 = 349529 bytes. Each upper bound equals the next lower bound, so upper
    // bounds are exclusive.
    const qint64 bounds[] = {0, 349527, 699054, 1048583};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(handles[i].className(), QStringLiteral("CurlEasy"));
        const std::optional<ArchiveFields> fields = handles[i].toObject(QStringLiteral("CurlEasy"));
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->url(QStringLiteral("URL")), download->URL());
        EXPECT_EQ(fields->integer(QStringLiteral("lowerBound")), bounds[i]);
        EXPECT_EQ(fields->integer(QStringLiteral("upperBound")), bounds[i + 1]);
        // Nothing beyond the probe has been taken, so each range still stands at its own start.
        EXPECT_EQ(fields->integer(QStringLiteral("currentOffset")), bounds[i]);
    }
}

TEST_F(BundleTest, ReopenedBundleTakesUrlRefererAndPartitionsFromTheProgressFile) {
    // Larger than the probe brings with its answer: the three ranges stay open.
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 3);
    download->setReferer(QUrl(QStringLiteral("https://example.com/page")));
    // The progress file written while getting ready has no referer yet. Without this save the
    // reopened record could not know it.
    ASSERT_TRUE(download->saveProgress());
    // Only the bundle's path is passed in, so the address, referer and number of partitions
    // checked below have to come from the bundle.
    auto reopened = CURLRemoteFile::createWithBundleFile(download->bundlePath());
    EXPECT_EQ(reopened->currentState(), RF_INIT);
    EXPECT_TRUE(reopened->recoveredSession());
    EXPECT_EQ(reopened->URL(), download->URL());
    EXPECT_EQ(reopened->referer(), QUrl(QStringLiteral("https://example.com/page")));
    EXPECT_EQ(reopened->requestedPartitions(), 3u);
    EXPECT_EQ(reopened->suggestedFileName(), QStringLiteral("1MiB-plus-7.bin"));
    EXPECT_EQ(reopened->basePath().toLocalFile(), folder.path());
}

// A record opened from its bundle knows its ranges only once it is readied: saved before that (a
// reload saves first), it wrote a progress file without them, which lost the bundle's progress.
TEST_F(BundleTest, ARecordOpenedFromItsBundleSavesNothingBeforeItIsReadied) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 3);
    ASSERT_TRUE(download->saveProgress());
    const QByteArray saved = contents(download->progressFilePath().toLocalFile());
    download->stop();
    auto reopened = CURLRemoteFile::createWithBundleFile(download->bundlePath());
    ASSERT_EQ(reopened->currentState(), RF_INIT);
    // Skipping the save counts as success, so a caller that saves before a reload is not stopped
    // by it. The next check shows that the file kept its bytes.
    EXPECT_TRUE(reopened->saveProgress());
    EXPECT_EQ(contents(download->progressFilePath().toLocalFile()), saved);
    // A further record opened from the same bundle shows that the file is not only unchanged but
    // still tells its three ranges.
    auto again = CURLRemoteFile::createWithBundleFile(download->bundlePath());
    EXPECT_EQ(again->currentState(), RF_INIT) << again->error().localizedDescription().toStdString();
    EXPECT_EQ(again->requestedPartitions(), 3u);
}

// A range whose connection has taken nothing yet may give all it has to a free connection: it
// stays in the list, ending where it starts, beside the new range that took its bytes.
TEST_F(BundleTest, ARangeGivenAwayWholeIsLeftOutOfTheSavedRanges) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    const std::vector<CurlEasyPtr> ranges = download->easyHandles();
    ASSERT_EQ(ranges.size(), 2u);
    // The bounds are taken from the record's own split, so the layout below fits the file without
    // repeating how it was divided.
    const qint64 half = ranges[1]->lowerBound();
    const qint64 size = ranges[1]->upperBound();
    // The arguments after the address are lower bound, upper bound and current offset. The first
    // range is half done, the second starts and ends at half and so holds nothing, and the third
    // has taken 100 bytes from the same start.
    download->setEasyHandles({CurlEasy::decoded(download->URL(), 0, half, half / 2),
                              CurlEasy::decoded(download->URL(), half, half, half),
                              CurlEasy::decoded(download->URL(), half, size, half + 100)});
    ASSERT_TRUE(download->saveProgress());
    download->stop();

    auto reopened = CURLRemoteFile::createWithBundleFile(download->bundlePath());
    ASSERT_EQ(reopened->currentState(), RF_INIT) << reopened->error().localizedDescription().toStdString();
    // Two, although three ranges were set: the empty one was not saved. Counting it would have the
    // reopened record ask for a connection with nothing to fetch.
    EXPECT_EQ(reopened->requestedPartitions(), 2u);
    Error error;
    ASSERT_TRUE(test::makeReady(reopened, &error)) << error.localizedDescription().toStdString();
    // Each entry holds lower bound, upper bound and current offset, so one comparison covers the
    // number of ranges, their order and the progress in each.
    std::vector<std::array<qint64, 3>> layout;
    for (const CurlEasyPtr& range : reopened->easyHandles())
        layout.push_back({range->lowerBound(), range->upperBound(), range->currentOffset()});
    EXPECT_EQ(layout, (std::vector<std::array<qint64, 3>>{{0, half, half / 2}, {half, size, half + 100}}));
}

// A bundle alone knows its address only from saved progress. Without it (none saved yet) the
// record fails at once, finally, saying so; a damaged progress file fails as unreadable. Neither
// touches the bundle.
TEST_F(BundleTest, AReopenedBundleWithoutReadableProgressFailsAndKeepsItsFiles) {
    struct Case {
        const char* label;
        std::optional<QByteArray> progress; // none: no progress file
        QString description;
    };
    const QString nothingSaved = QStringLiteral(
        "The bundle holds no saved progress yet, so it does not tell the address to download from.");
    // An empty file and a missing one give the same message, since neither tells an address. Only
    // bytes that cannot be decoded are reported as unreadable, though all three cases share one
    // error code.
    const Case cases[] = {
        {"empty", QByteArray(), nothingSaved},
        {"missing", std::nullopt, nothingSaved},
        {"damaged", QByteArray("not a property list"), QStringLiteral("Progress file could not be read.")},
    };
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 1);
    download->stop();
    const QString bundle = download->bundlePath().toLocalFile();
    const QString progress = download->progressFilePath().toLocalFile();
    const QByteArray data = contents(download->tempFilePath().toLocalFile());
    for (const Case& c : cases) {
        // Removes what the previous case wrote. For the missing case nothing is written
        // afterwards, so the bundle is left with data alone.
        QFile::remove(progress);
        if (c.progress) {
            QFile file(progress);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.progress);
        }
        auto reopened = CURLRemoteFile::createWithBundleFile(download->bundlePath());
        EXPECT_EQ(reopened->currentState(), RF_FAILED) << c.label;
        EXPECT_TRUE(
            reopened->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable))
            << c.label << ": " << reopened->error().localizedDescription().toStdString();
        EXPECT_EQ(reopened->error().description().toStdString(), c.description.toStdString()) << c.label;
        EXPECT_TRUE(reopened->URL().isEmpty()) << c.label;
        // A retry of it fails the same way instead of making anything.
        EXPECT_EQ(reopened->copy()->error().description().toStdString(), c.description.toStdString())
            << c.label;
        // Opening the bundle must not create a progress file either, so in the missing case data
        // is the only name expected.
        const QStringList kept = c.progress ? QStringList{"data", "progress"} : QStringList{"data"};
        EXPECT_EQ(QDir(bundle).entryList(QDir::Files), kept) << c.label;
        // An absent file reads as empty here, which matches the value expected for the missing
        // case. The list above is what proves that it is absent.
        EXPECT_EQ(contents(progress), c.progress.value_or(QByteArray())) << c.label;
        EXPECT_EQ(contents(download->tempFilePath().toLocalFile()), data) << c.label;
    }
}

// A record that knows its address (restored from the saved queue) and whose bundle has nothing
// saved yet is retried as a new download into the same bundle, not as a bundle to continue.
TEST_F(BundleTest, ARetryOfARecordWhoseBundleHasNothingSavedStartsOverInTheBundle) {
    for (const bool emptyProgressFile : {true, false}) {
        // Each pass gets its own folder, so the finished file of the first cannot affect the
        // second.
        test::TempDir into;
        const QUrl url(TestServers::value("HTTP_BASE") + QStringLiteral("/files/1MiB-plus-7.bin"));
        auto restored = CURLRemoteFile::create(url, 3, QUrl::fromLocalFile(into.path()));
        const QString bundle = restored->bundlePath().toLocalFile();
        ASSERT_TRUE(QDir().mkpath(bundle));
        QFile junk(bundle + QStringLiteral("/data"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // Two MiB are 2097152 bytes, more than the 1048583 of the real file. If the retry kept the
        // old data, its tail would remain past the end and the checksum below would not match.
        junk.write(QByteArray(2 * 1024 * 1024, 'x'));
        junk.close();
        if (emptyProgressFile) {
            // Opening for writing is enough to create the empty file, and the temporary QFile
            // closes it at the end of the statement.
            ASSERT_TRUE(QFile(bundle + QStringLiteral("/progress")).open(QIODevice::WriteOnly));
        }

        // The retry is made from a record that was never readied, so it has only the address,
        // folder and number of connections given to create() to go by.
        auto retry = std::dynamic_pointer_cast<CURLRemoteFile>(restored->copy());
        ASSERT_TRUE(retry);
        EXPECT_FALSE(retry->error()) << retry->error().localizedDescription().toStdString();
        EXPECT_EQ(retry->URL(), url);
        EXPECT_EQ(retry->requestedPartitions(), 3u);
        Error error;
        ASSERT_TRUE(test::makeReady(retry, &error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(retry->bundlePath().toLocalFile(), bundle);
        // A record opened from saved progress answers true here. False shows that this one treats
        // the download as new, although it uses the same bundle.
        EXPECT_FALSE(retry->recoveredSession());
        ASSERT_TRUE(test::download(retry)) << retry->error().localizedDescription().toStdString();
        EXPECT_EQ(test::sha256OfFile(retry->finalFilePath().toLocalFile()),
                  test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
        // Once the file is in its final place the bundle is gone, along with the junk it held.
        EXPECT_FALSE(QFileInfo::exists(bundle));
    }
}

TEST_F(BundleTest, SavingReplacesTheProgressFileWholeAndAFailedSaveLeavesNothingBehind) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    const QString bundle = download->bundlePath().toLocalFile();
    const QString progress = download->progressFilePath().toLocalFile();
    // Opened before the save and not read until after it. A save that wrote into the same file
    // would show this reader new or half-written bytes; one that puts a new file in its place
    // leaves the old one whole for whoever has it open.
    QFile reader(progress);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    const QByteArray before = contents(progress);
    download->setReferer(QUrl(QStringLiteral("https://example.com/page")));
    ASSERT_TRUE(download->saveProgress());
    EXPECT_EQ(reader.readAll(), before) << "a reader of the old file still sees all of it";
    EXPECT_TRUE(contents(progress).contains("https://example.com/page"));
    // Only the two known names remain, so the file the save wrote first is not left beside them.
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files), (QStringList{"data", "progress"}));

    // Nothing can be renamed over a folder: the save fails and leaves no new file beside it.
    QFile::remove(progress);
    ASSERT_TRUE(QDir().mkdir(progress));
    Error error;
    EXPECT_FALSE(download->saveProgress(&error));
    EXPECT_EQ(error.domain(), ErrorDomain::posix());
    // Folders are listed too, because progress is now one of them. Any other name here would be a
    // leftover of the failed save.
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"data", "progress"}));
}

TEST_F(BundleTest, FailedRecordRefusesToSave) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    const QByteArray before = contents(download->progressFilePath().toLocalFile());
    // The failure is set by hand, so no broken transfer is needed to bring the record into its
    // failed state.
    download->failWithError(Error(ErrorDomain::curlEasy(), 7));
    Error error;
    EXPECT_FALSE(download->saveProgress(&error));
    // The refusal is an error of its own, distinct from the curl error the record already carries.
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::RefusedToSave));
    EXPECT_EQ(error.description(), QStringLiteral("Refusing to save with fault"));
    EXPECT_EQ(contents(download->progressFilePath().toLocalFile()), before);
}

TEST_F(BundleTest, BackgroundSaveReturnsAtOnceAndIsOnTheDiskWhenTheWorkerGetsToIt) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    const QString progress = download->progressFilePath().toLocalFile();
    const QByteArray before = contents(progress);
    {
        // Declared in an inner block so that its end releases the worker and waits for both queued
        // saves. Only then can the check after the block count on the file being written.
        HeldSaveWorker stalledDisk;
        download->setReferer(QUrl(QStringLiteral("https://example.com/page")));
        download->saveProgressInBackground(); // would never return if it waited for the worker
        // A second save is asked for while the first still waits, so repeated requests must not
        // block the caller either.
        download->saveProgressInBackground();
        EXPECT_EQ(contents(progress), before) << "the caller writes nothing itself";
    }
    EXPECT_TRUE(contents(progress).contains("https://example.com/page"));
    EXPECT_EQ(QDir(download->bundlePath().toLocalFile()).entryList(QDir::Files),
              (QStringList{"data", "progress"}));
}

TEST_F(BundleTest, ABackgroundSaveThatWaitedWhileTheRecordFailedOrStoppedWritesNothing) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed" : "stopped");
        auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
        const QString progress = download->progressFilePath().toLocalFile();
        const QByteArray before = contents(progress);
        {
            HeldSaveWorker stalledDisk;
            download->setReferer(QUrl(QStringLiteral("https://example.com/page")));
            download->saveProgressInBackground();
            // The record fails or stops after its save was queued and before the worker can run
            // it. A check made only at the time of queueing would let the save through, and the
            // progress file would gain the referer.
            if (fails)
                download->failWithError(Error(ErrorDomain::curlEasy(), 7));
            else
                download->stop();
        }
        EXPECT_EQ(contents(progress), before);
    }
}

TEST_F(BundleTest, RenameBeforeTheEndNamesTheFinishedFileAndIsRefusedAfterIt) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    // The new name is given without an extension and takes over the one the file had, so "renamed"
    // becomes "renamed.bin".
    ASSERT_TRUE(download->renameFinalFile(QStringLiteral("renamed")));
    EXPECT_EQ(download->displayName(), QStringLiteral("renamed.bin"));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("1MiB-plus-7.bin.pkdownload"))))
        << "the bundle keeps its name";
    Error error;
    // An empty name is refused and the earlier rename stands, as the final path further down still
    // shows.
    EXPECT_FALSE(download->renameFinalFile(QString(), &error));
    EXPECT_TRUE(error.is(ErrorDomain::posix(), EINVAL));

    ASSERT_TRUE(test::download(download));
    EXPECT_EQ(download->finalFilePath().toLocalFile(), folder.file(QStringLiteral("renamed.bin")));
    EXPECT_EQ(test::sha256OfFile(folder.file(QStringLiteral("renamed.bin"))),
              test::expectedSha256("1MiB-plus-7.bin"));
    // The error object is reused from the EINVAL check, so the domain compared next also proves
    // that this call set it anew.
    EXPECT_FALSE(download->renameFinalFile(QStringLiteral("other"), &error));
    EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::General));
    EXPECT_EQ(error.description(), QStringLiteral("Cannot rename files that are finalized!"));

    // The finished file is followed through its bookmark when it is renamed in place.
    QFile::rename(folder.file(QStringLiteral("renamed.bin")), folder.file(QStringLiteral("moved.bin")));
    EXPECT_EQ(download->finalFilePath().toLocalFile(), folder.file(QStringLiteral("moved.bin")));
}

TEST_F(BundleTest, MovingAndRemovingTheBundle) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    // Moving the bundle to the folder it is already in succeeds and leaves it there.
    EXPECT_TRUE(download->moveBundleTo(QUrl::fromLocalFile(folder.path())));
    EXPECT_TRUE(download->bundleExists());
    Error error;
    EXPECT_FALSE(download->moveBundleTo(QUrl(), &error));
    EXPECT_TRUE(error.is(ErrorDomain::posix(), ENOENT));

    test::TempDir elsewhere;
    ASSERT_TRUE(download->moveBundleTo(QUrl::fromLocalFile(elsewhere.path()), &error))
        << error.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("1MiB-plus-7.bin.pkdownload"))));
    // The record's own paths follow the move, so later calls such as removeFiles() work on the new
    // place.
    EXPECT_EQ(download->bundlePath().toLocalFile(),
              elsewhere.file(QStringLiteral("1MiB-plus-7.bin.pkdownload")));
    EXPECT_TRUE(download->progressFileExists());

    EXPECT_TRUE(download->removeFiles());
    EXPECT_FALSE(QFileInfo::exists(elsewhere.file(QStringLiteral("1MiB-plus-7.bin.pkdownload"))));
}

// Four connections are asked for, but without a length there is nothing to divide, so a single
// handle is stored.
TEST_F(BundleTest, UnknownSizeStoresOneUnboundedHandle) {
    auto download = CURLRemoteFile::create(
        QUrl(TestServers::value("FAULT_BASE") + QStringLiteral("/no-length/100KiB.bin")), 4,
        QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(download));
    const std::optional<ArchiveFields> top =
        KeyedUnarchiver::unarchive(contents(download->progressFilePath().toLocalFile()));
    ASSERT_TRUE(top);
    // Zero stands for a size that is not known, not for an empty file.
    EXPECT_EQ(top->integer(QStringLiteral("fileSize")), 0);
    const QList<ArchiveValue> handles =
        top->array(QStringLiteral("easyHandles")).value_or(QList<ArchiveValue>{});
    ASSERT_EQ(handles.size(), 1);
    const ArchiveFields fields = handles[0].toObject(QStringLiteral("CurlEasy")).value_or(ArchiveFields{});
    EXPECT_EQ(fields.integer(QStringLiteral("lowerBound")), 0);
    // Both bounds are zero, which here means a range without a known end. It must not be taken for
    // a range that has nothing to fetch.
    EXPECT_EQ(fields.integer(QStringLiteral("upperBound")), 0);
}

TEST_F(BundleTest, SessionArchiveNamesTheBundle) {
    auto download = prepared(QStringLiteral("/files/1MiB-plus-7.bin"), 2);
    const ArchiveValue archived = download->archive();
    EXPECT_EQ(archived.className(), QStringLiteral("CURLRemoteFile"));
    EXPECT_EQ(archived.fields().url(QStringLiteral("bundlePath")), download->bundlePath());
    // The second record is built from the archive value alone, while the first still exists, so
    // the two can be compared directly.
    auto restored = CURLRemoteFile::createWithArchive(archived);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->URL(), download->URL());
    EXPECT_EQ(restored->bundlePath(), download->bundlePath());
    // The class name is right but there are no fields. With neither a bundle nor an address to go
    // by, the result is null rather than an empty record.
    EXPECT_FALSE(
        CURLRemoteFile::createWithArchive(ArchiveValue::fromObject(QStringLiteral("CURLRemoteFile"), {})));
}
