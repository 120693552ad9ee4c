#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "engine/ProgressFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <gtest/gtest.h>
#include <set>

using namespace plovik;
using test::TestServers;

namespace {

constexpr qint64 oddSize = 1024 * 1024 + 7;
constexpr qint64 cut = 100000;

class ResumeTest : public testing::Test {
protected:
    test::TempDir folder;
    // Requests of this test carry a query of their own in the shared servers' logs.
    QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);

    void SetUp() override { test::trustTestServers(); }

    QString fault(const QString& path) const {
        return TestServers::value("FAULT_BASE") + path + QStringLiteral("?") + tag;
    }

    CURLRemoteFilePtr record(const QString& url, quint64 connections) {
        return CURLRemoteFile::create(QUrl(url), connections, QUrl::fromLocalFile(folder.path()));
    }

    // Ranges asked for after the first `skip` ranged requests of this test.
    std::vector<QString> rangesAfter(size_t skip) {
        std::vector<QString> ranged;
        for (const QString& range : test::faultRangesFor(tag))
            if (!range.isEmpty())
                ranged.push_back(range);
        return std::vector<QString>(
            ranged.begin() + static_cast<std::ptrdiff_t>(std::min(skip, ranged.size())), ranged.end());
    }
};

// The Range headers nginx logged for requests whose URI holds part, ranged requests only.
std::vector<QString> nginxRangesFor(const QString& part) {
    std::vector<QString> ranges;
    for (const test::LoggedRequest& request : test::RequestLog::nginx(part))
        if (!request.range.isEmpty())
            ranges.push_back(request.range);
    return ranges;
}

QString rangeHeader(qint64 first, qint64 last) {
    return QStringLiteral("bytes=%1-%2").arg(first).arg(last);
}

} // namespace

TEST_F(ResumeTest, ARetryFromTheBundleAsksOnlyForWhatEachRangeLacks) {
    auto first = record(fault(QStringLiteral("/drop/100000/1MiB-plus-7.bin")), 4);
    ASSERT_TRUE(test::makeReady(first));
    EXPECT_FALSE(test::download(first));
    EXPECT_TRUE(first->error().is(ErrorDomain::curlEasy(), CURLE_PARTIAL_FILE)) << first->error().code();
    // The first range goes on with the probe's answer; the others ask for themselves.
    const size_t firstAttempt = rangesAfter(0).size();
    EXPECT_EQ(firstAttempt, 3u);

    const RemoteFilePtr copy = first->copy();
    auto second = std::dynamic_pointer_cast<CURLRemoteFile>(copy);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->recoveredSession());
    EXPECT_EQ(second->URL(), first->URL());
    EXPECT_EQ(second->requestedPartitions(), 4u);
    ASSERT_TRUE(test::makeReady(second));
    const std::vector<CurlEasyPtr> ranges = second->easyHandles();
    ASSERT_EQ(ranges.size(), 4u);
    std::set<QString> expected;
    for (const CurlEasyPtr& range : ranges) {
        EXPECT_EQ(range->currentOffset(), range->lowerBound() + cut);
        expected.insert(rangeHeader(range->lowerBound() + cut, range->upperBound() - 1));
    }
    EXPECT_FALSE(test::download(second));
    const std::vector<QString> asked = rangesAfter(firstAttempt);
    EXPECT_EQ(std::set<QString>(asked.begin(), asked.end()), expected);
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(ResumeTest, ADroppedRangeIsCompletedByTheNextRecord) {
    const QString path = QStringLiteral("/drop-once/100000/1MiB-plus-7.bin");
    auto first = record(fault(path), 4);
    // The probe's answer, the first visit, drops: the first range goes on with it.
    ASSERT_TRUE(test::makeReady(first));
    EXPECT_FALSE(test::download(first));
    EXPECT_EQ(first->currentState(), RF_FAILED);
    const size_t firstAttempt = rangesAfter(0).size();

    auto second = std::dynamic_pointer_cast<CURLRemoteFile>(first->copy());
    ASSERT_TRUE(test::makeReady(second));
    std::vector<QString> expected;
    for (const CurlEasyPtr& range : second->easyHandles())
        if (range->bytesLeft() > 0)
            expected.push_back(rangeHeader(range->currentOffset(), range->upperBound() - 1));
    ASSERT_EQ(expected.size(), 1u) << "one range was cut, three are complete";
    ASSERT_TRUE(test::download(second)) << second->error().localizedDescription().toStdString();
    EXPECT_EQ(rangesAfter(firstAttempt), expected);
    EXPECT_EQ(test::sha256OfFile(second->finalFilePath().toLocalFile()),
              test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
}

TEST_F(ResumeTest, ChangedSizeFailsWithTheRecoverySuggestionAndLeavesTheBundle) {
    auto first = record(fault(QStringLiteral("/changing-size/1MiB-plus-7.bin")), 2);
    ASSERT_TRUE(test::makeReady(first));
    QFile progress(first->progressFilePath().toLocalFile());
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly));
    const QByteArray saved = progress.readAll();
    progress.close();
    EXPECT_FALSE(saved.isEmpty());

    auto second = std::dynamic_pointer_cast<CURLRemoteFile>(first->copy());
    Error error;
    EXPECT_FALSE(test::makeReady(second, &error));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileMismatch));
    EXPECT_EQ(error.description(),
              QStringLiteral("The progressfile we opened did not match the web content or URL."));
    EXPECT_TRUE(
        error.recoverySuggestion().startsWith(QStringLiteral("Try deleting the incomplete .pkdownload")));
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly));
    EXPECT_EQ(progress.readAll(), saved);
    EXPECT_TRUE(QFileInfo::exists(second->tempFilePath().toLocalFile()));
}

// A bundle whose progress file no longer covers the whole file (ranges edited out, here all but
// the first, which claims to be complete) has nothing left to ask for: taken at its word, it
// would end as a finished file whose missing parts were never downloaded.
TEST_F(ResumeTest, AProgressFileWithRangesMissingIsRefusedNotFinished) {
    auto first = record(fault(QStringLiteral("/drop/100000/1MiB-plus-7.bin")), 4);
    ASSERT_TRUE(test::makeReady(first));
    EXPECT_FALSE(test::download(first));
    ProgressFile saved;
    QFile file(first->progressFilePath().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ProgressFile::decode(file.readAll(), saved));
    file.close();
    ASSERT_EQ(saved.easyHandles.size(), 4u);
    const CurlEasyPtr kept = saved.easyHandles.front();
    saved.easyHandles = {
        CurlEasy::decoded(saved.URL, kept->lowerBound(), kept->upperBound(), kept->upperBound())};
    ASSERT_TRUE(saved.write(first->progressFilePath().toLocalFile()));

    auto second = std::dynamic_pointer_cast<CURLRemoteFile>(first->copy());
    EXPECT_TRUE(second->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable))
        << second->error().localizedDescription().toStdString();
    EXPECT_FALSE(test::makeReady(second) && test::download(second));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/1MiB-plus-7.bin")));
}

TEST_F(ResumeTest, PasswordOfTheAddressNeverReachesTheProgressFile) {
    QUrl url(TestServers::value("FTP_BASE") + QStringLiteral("/1MiB-plus-7.bin"));
    url.setUserName(TestServers::value("FTP_USER"));
    url.setPassword(TestServers::value("FTP_PASSWORD"));
    auto first = CURLRemoteFile::create(url, 3, QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(first));
    QFile progress(first->progressFilePath().toLocalFile());
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly));
    const QByteArray archive = progress.readAll();
    EXPECT_FALSE(archive.contains(TestServers::value("FTP_PASSWORD").toUtf8()));
    EXPECT_TRUE(archive.contains(TestServers::value("FTP_USER").toUtf8()));

    // The same address with its password still matches the bundle, and downloads (once the first
    // record is done with it: two records never write one bundle at once).
    first->stop();
    auto again = CURLRemoteFile::create(url, 3, QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(again));
    EXPECT_TRUE(again->recoveredSession());
    ASSERT_TRUE(test::download(again)) << again->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(again->finalFilePath().toLocalFile()),
              test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
}

TEST_F(ResumeTest, AfterTheProcessWasKilledTheBundleContinuesFromItsLastSave) {
    const QString url = TestServers::value("HTTP_BASE") + QStringLiteral("/limited/8MiB.bin?") + tag;
    // Started with fork, not QProcess, after which ThreadSanitizer would misread this test's locks.
    test::ChildProcess helper(QStringLiteral(ENGINE_INTERRUPTED_DOWNLOAD),
                              {url, QStringLiteral("1"), folder.path(), TestServers::value("CA_FILE")});
    ASSERT_TRUE(helper.started());
    qint64 saved = 0;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (const QByteArray& line : helper.readLines())
                saved = line.trimmed().split(' ').last().toLongLong();
            return saved > 1024 * 1024;
        },
        std::chrono::seconds(20)));
    // At 2 MiB/s the rest of the file takes seconds more: the helper is killed mid-transfer.
    ASSERT_TRUE(helper.isRunning()) << "the helper finished before it could be killed";
    EXPECT_TRUE(helper.kill());
    test::spinFor(std::chrono::milliseconds(300)); // nginx logs a response when it has ended
    const size_t loggedBefore = nginxRangesFor(tag).size();

    auto resumed = CURLRemoteFile::createWithBundleFile(
        QUrl::fromLocalFile(folder.file(QStringLiteral("8MiB.bin.pkdownload"))));
    ASSERT_EQ(resumed->currentState(), RF_INIT);
    ASSERT_TRUE(test::makeReady(resumed));
    EXPECT_GE(resumed->totalBytesDownloaded(), saved);
    std::set<QString> expected;
    for (const CurlEasyPtr& range : resumed->easyHandles())
        if (range->bytesLeft() > 0)
            expected.insert(rangeHeader(range->currentOffset(), range->upperBound() - 1));
    ASSERT_TRUE(test::download(resumed)) << resumed->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(resumed->finalFilePath().toLocalFile()), test::expectedSha256("8MiB.bin"));
    ASSERT_TRUE(
        test::spinUntil([&] { return nginxRangesFor(tag).size() >= loggedBefore + expected.size(); }));
    const std::vector<QString> all = nginxRangesFor(tag);
    EXPECT_EQ(std::set<QString>(all.begin() + static_cast<std::ptrdiff_t>(loggedBefore), all.end()),
              expected);
}

TEST_F(ResumeTest, ServerIgnoringTheRangeOfAContinuedDownloadDoesNotShiftTheData) {
    const QString url = TestServers::value("HTTP_BASE") + QStringLiteral("/noranges/1MiB-plus-7.bin?") + tag;
    auto first = record(url, 4);
    ASSERT_TRUE(test::makeReady(first));
    ASSERT_EQ(first->easyHandles().size(), 1u);
    // Half of the file arrived before the attempt ended.
    constexpr qint64 half = 500000;
    QFile source(TestServers::value("FILES_DIR") + QStringLiteral("/1MiB-plus-7.bin"));
    QFile data(first->tempFilePath().toLocalFile());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(source.read(half));
    data.close();
    first->setEasyHandles({CurlEasy::decoded(first->URL(), 0, oddSize, half)});
    ASSERT_TRUE(first->saveProgress());

    auto second = std::dynamic_pointer_cast<CURLRemoteFile>(first->copy());
    first->stop(); // as a reload does: the copy takes its place
    ASSERT_TRUE(test::makeReady(second));
    EXPECT_EQ(second->totalBytesDownloaded(), half);
    ASSERT_TRUE(test::download(second)) << second->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(second->finalFilePath().toLocalFile()),
              test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
}

// A data file longer than the download (left by another) is cut to the file's size.
TEST_F(ResumeTest, AnOldDataFileLongerThanTheDownloadIsTruncated) {
    auto first = record(fault(QStringLiteral("/files/1MiB-plus-7.bin")), 2);
    ASSERT_TRUE(test::makeReady(first));
    QFile data(first->tempFilePath().toLocalFile());
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    ASSERT_TRUE(data.resize(oddSize + 4096));
    data.close();
    auto second = std::dynamic_pointer_cast<CURLRemoteFile>(first->copy());
    first->stop(); // as a reload does: the copy takes its place
    ASSERT_TRUE(test::makeReady(second));
    ASSERT_TRUE(test::download(second)) << second->error().localizedDescription().toStdString();
    EXPECT_EQ(QFileInfo(second->finalFilePath().toLocalFile()).size(), oddSize);
    EXPECT_EQ(test::sha256OfFile(second->finalFilePath().toLocalFile()),
              test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
}

// The probe's validator goes with every range in If-Range: a file replaced by another of the same
// size after the probe answers with its whole body, and the download fails as for a changed size
// instead of mixing the two.
TEST_F(ResumeTest, AFileReplacedAfterTheProbeFailsAsChangedAndIsNeverMixed) {
    const QString name = QStringLiteral("replaced-") + tag + QStringLiteral(".bin");
    const QString served = TestServers::value("FILES_DIR") + QStringLiteral("/") + name;
    const auto writeServed = [&](char fill, int secondsAgo) {
        QFile file(served);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(512 * 1024, fill)); // more than the probe brings with its answer
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    };
    writeServed('a', 100);
    auto download = record(TestServers::value("HTTP_BASE") + QStringLiteral("/files/") + name, 2);
    ASSERT_TRUE(test::makeReady(download));
    ASSERT_FALSE(download->validator().isEmpty());
    writeServed('b', 10);
    EXPECT_FALSE(test::download(download));
    QFile::remove(served);
    EXPECT_TRUE(download->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileMismatch))
        << download->error().localizedDescription().toStdString();
    EXPECT_TRUE(download->error().recoverySuggestion().startsWith(QStringLiteral("Try deleting")));
    EXPECT_FALSE(QFileInfo::exists(download->finalFilePath().toLocalFile()));
    QFile data(download->tempFilePath().toLocalFile());
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_FALSE(data.readAll().contains('b')) << "no byte of the new file joined the old one";
}
