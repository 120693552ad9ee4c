#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "cookies/JarCookieSource.h"
#include "engine/CURLRemoteFile.h"
#include "engine/CookieHelper.h"
#include "engine/HeldAnswer.h"
#include "engine/HeldBodyBudget.h"
#include "engine/MultiHandlePool.h"
#include "engine/ProgressSaveQueue.h"
#include "engine/TransferPass.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSignalSpy>
#include <QUuid>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>

using namespace plovik;
using test::TestServers;

namespace {

class DownloadTest : public testing::Test {
protected:
    test::TempDir folder;

    void SetUp() override { test::trustTestServers(); }

    CURLRemoteFilePtr record(const QString& url, quint64 connections = 1) {
        return CURLRemoteFile::create(QUrl(url), connections, QUrl::fromLocalFile(folder.path()));
    }

    static QString http(const QString& path) { return TestServers::value("HTTP_BASE") + path; }
    static QString fault(const QString& path) { return TestServers::value("FAULT_BASE") + path; }

    // Prepares and downloads; the final file's SHA-256 must be the source's.
    void expectDownloadMatches(const CURLRemoteFilePtr& download, const QString& sourceName,
                               const PKAuthTokenPtr& token = nullptr) {
        Error error;
        ASSERT_TRUE(test::makeReady(download, &error, token)) << error.localizedDescription().toStdString();
        ASSERT_EQ(download->currentState(), RF_READY);
        // A file the probe read whole waits in memory, with nothing of it on the disk yet.
        const bool readWhole =
            download->fileSize() > 0 && download->totalBytesDownloaded() == download->fileSize();
        EXPECT_NE(download->bundleExists(), readWhole);
        EXPECT_FALSE(download->finalFileExists());
        ASSERT_TRUE(test::download(download))
            << download->error().localizedDescription().toStdString() << " " << download->error().code();
        EXPECT_EQ(download->currentState(), RF_SUCCEEDED);
        EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
                  test::expectedSha256(sourceName));
        EXPECT_FALSE(QFileInfo::exists(folder.file(download->fileName() + QStringLiteral(".pkdownload"))))
            << "the bundle is removed";
        EXPECT_EQ(download->percentComplete(), 100.0);
    }
};

} // namespace

TEST_F(DownloadTest, SegmentedHttpAndHttpsMatchTheSource) {
    for (const char* base : {"HTTP_BASE", "HTTPS_BASE", "H2_BASE"}) {
        for (quint64 connections : {1, 4, 10}) {
            SCOPED_TRACE(std::string(base) + " with " + std::to_string(connections) + " connections");
            test::TempDir target;
            auto download =
                CURLRemoteFile::create(QUrl(TestServers::value(base) + QStringLiteral("/files/8MiB.bin")),
                                       connections, QUrl::fromLocalFile(target.path()));
            Error error;
            ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
            EXPECT_EQ(download->easyHandles().size(), connections);
            EXPECT_EQ(download->fileSize(), 8 * 1024 * 1024);
            ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
            EXPECT_EQ(test::sha256OfFile(target.file(QStringLiteral("8MiB.bin"))),
                      test::expectedSha256("8MiB.bin"));
            EXPECT_EQ(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                      QStringList{QStringLiteral("8MiB.bin")});
        }
    }
}

// Over TLS each range's connection resumes the TLS session the probe made (shown over HTTP/1.1).
// Where the server offers HTTP/2 every request uses it, and each range has a connection of its own
// (streams side by side on one connection were slower); a range that follows another is a new
// stream on the connection that one freed, so splits add no connections there.
TEST_F(DownloadTest, TlsRangesResumeTheProbesSessionAndUseTheOfferedProtocol) {
    constexpr quint64 connections = 10;
    const struct {
        const char* base;
        const char* protocol;
    } cases[] = {{"HTTPS_BASE", "HTTP/1.1"}, {"H2_BASE", "HTTP/2.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        test::TempDir target;
        auto download = CURLRemoteFile::create(
            QUrl(TestServers::value(c.base) + QStringLiteral("/files/64MiB.bin?") + tag), connections,
            QUrl::fromLocalFile(target.path()));
        ASSERT_TRUE(test::makeReady(download));
        ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
        EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
                  test::expectedSha256("64MiB.bin"));
        const qsizetype ranges = static_cast<qsizetype>(download->easyHandles().size());
        // Ranges made by splits are counted too, and a loaded run has logged one request fewer
        // than ranges; what matters here is each request's protocol and TLS session.
        QList<test::LoggedRequest> requests;
        test::spinUntil([&] { return (requests = test::RequestLog::nginx(tag)).size() >= ranges + 1; },
                        std::chrono::seconds(3));
        ASSERT_LE(requests.size(), ranges + 1) << "the probe and at most one request per range";
        ASSERT_GT(requests.size(), static_cast<qsizetype>(connections)) << "the probe and every range";
        QList<test::LoggedRequest> ranged;
        int resumed = 0;
        for (const test::LoggedRequest& request : requests) {
            EXPECT_EQ(request.protocol.toStdString(), c.protocol);
            if (!request.rangeFrom)
                continue;
            ranged.append(request);
            resumed += request.tlsResumed ? 1 : 0;
        }
        EXPECT_EQ(ranged.size(), requests.size() - 1);
        // Streams side by side would share one connection per transfer thread. A range that
        // begins after another has ended may take that one's connection, so a loaded run can use
        // fewer connections than ranges running at once.
        EXPECT_GT(test::connectionCount(ranged), static_cast<int>(TransferPass::maxThreads));
        EXPECT_LE(test::connectionCount(ranged), static_cast<int>(ranged.size()));
        // Over HTTP/2 every range offers the probe's session too, but nginx takes it back on some
        // runs and not on others (the probe's HTTP/2 connection ends with its answer cut short).
        if (QLatin1String(c.protocol) == QLatin1String("HTTP/1.1")) {
            EXPECT_EQ(resumed, ranged.size()) << "a range made a full handshake";
        }
    }
}

// The probe's answer is the transfer of a small file: one connection and one request, over HTTP/1.1
// and HTTP/2 alike, however many connections were asked for. A larger file's first range goes on
// with the probe's answer, so one connection also costs one request; the other ranges ask for
// themselves.
TEST_F(DownloadTest, ASmallFileCostsOneConnectionAndOneRequest) {
    const struct {
        const char* base;
        const char* file;
        quint64 connections;
        int requests;
        int connectionsSeen;
    } cases[] = {
        {"HTTP_BASE", "100KiB.bin", 1, 1, 1},        {"HTTPS_BASE", "100KiB.bin", 1, 1, 1},
        {"HTTP_BASE", "100KiB.bin", 4, 1, 1},        {"HTTP_BASE", "1MiB-plus-7.bin", 1, 1, 1},
        {"HTTPS_BASE", "8MiB.bin", 1, 1, 1},         {"H2_BASE", "8MiB.bin", 1, 1, 1},
        {"HTTP_BASE", "1MiB-plus-7.bin", 4, -1, -1}, {"HTTPS_BASE", "8MiB.bin", 4, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.file + " over " + std::to_string(c.connections));
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        test::TempDir target;
        auto download = CURLRemoteFile::create(
            QUrl(TestServers::value(c.base) + QStringLiteral("/files/%1?%2").arg(QLatin1String(c.file), tag)),
            c.connections, QUrl::fromLocalFile(target.path()));
        ASSERT_TRUE(test::makeReady(download));
        ASSERT_TRUE(test::download(download));
        EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()), test::expectedSha256(c.file));
        QList<test::LoggedRequest> requests;
        test::spinUntil(
            [&] {
                return (requests = test::RequestLog::nginx(tag)).size() >=
                       std::max<qsizetype>(c.requests, c.connections);
            },
            std::chrono::seconds(2));
        if (c.requests < 0) { // the probe's answer and ranges, split further as connections come free
            EXPECT_GE(requests.size(), static_cast<qsizetype>(c.connections));
            EXPECT_FALSE(test::rangeStarts(requests).contains(0)) << "the first range is the probe's answer";
            continue;
        }
        EXPECT_EQ(requests.size(), c.requests);
        EXPECT_EQ(test::connectionCount(requests), c.connectionsSeen);
    }
}

// A file the probe read whole makes no bundle: readied, it is in memory and the folder is empty,
// so a process that ends now leaves nothing behind (and none of its saves writes anything); the
// transfer puts it in its place, beside what an earlier run killed while writing it left.
TEST_F(DownloadTest, AFileTheProbeReadWholeTakesItsNameWithoutABundle) {
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QString leftover = folder.file(QStringLiteral(".plovik-killed.part"));
    {
        QFile part(leftover);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("the first bytes of a file whose run was killed");
    }
    auto dropped = record(http(QStringLiteral("/files/100KiB.bin")));
    ASSERT_TRUE(test::makeReady(dropped));
    EXPECT_EQ(dropped->totalBytesDownloaded(), 100 * 1024);
    EXPECT_TRUE(dropped->saveProgress());
    dropped->saveProgressInBackground();
    ProgressSaveQueue::shared().waitForPending();
    EXPECT_EQ(QDir(folder.path()).entryList(everything), QStringList{".plovik-killed.part"});
    dropped.reset();

    // Nothing is left to fetch: no connection is made for it, and the info shows none.
    auto stopped = record(http(QStringLiteral("/files/100KiB.bin")));
    ASSERT_TRUE(test::makeReady(stopped));
    EXPECT_TRUE(stopped->easyHandles().empty());
    stopped->stop();
    EXPECT_FALSE(test::download(stopped));
    EXPECT_EQ(QDir(folder.path()).entryList(everything), QStringList{".plovik-killed.part"});

    expectDownloadMatches(record(http(QStringLiteral("/files/100KiB.bin"))), QStringLiteral("100KiB.bin"));
    EXPECT_EQ(QDir(folder.path()).entryList(everything, QDir::Name),
              (QStringList{".plovik-killed.part", "100KiB.bin"}));
}

// What comes to the final name between readying and the transfer stays as it is, a link too (the
// file it points to is not written), and the download fails without leaving a file of its own.
TEST_F(DownloadTest, WhatCameToTheNameOfAFileReadWholeStaysAsItIs) {
    test::TempDir outside;
    const QString pointedTo = outside.file(QStringLiteral("kept"));
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        test::TempDir target;
        auto download = CURLRemoteFile::create(QUrl(http(QStringLiteral("/files/100KiB.bin"))), 1,
                                               QUrl::fromLocalFile(target.path()));
        ASSERT_TRUE(test::makeReady(download));
        const QString name = target.file(QStringLiteral("100KiB.bin"));
        if (link) {
            ASSERT_TRUE(QFile::link(pointedTo, name));
        } else {
            QFile planted(name);
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write("planted");
        }
        EXPECT_FALSE(test::download(download));
        EXPECT_EQ(download->currentState(), RF_FAILED);
        EXPECT_EQ(QDir(target.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"100KiB.bin"});
        if (link) {
            EXPECT_EQ(QFileInfo(name).symLinkTarget(), pointedTo);
            EXPECT_FALSE(QFileInfo::exists(pointedTo));
        } else {
            QFile planted(name);
            ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
            EXPECT_EQ(planted.readAll(), QByteArray("planted"));
        }
        // With the name free again, the failed download readied again reads the file again.
        ASSERT_TRUE(QFile::remove(name));
        Error error;
        ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(download->totalBytesDownloaded(), 100 * 1024);
        ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
        EXPECT_EQ(download->percentComplete(), 100.0);
        EXPECT_EQ(test::sha256OfFile(name), test::expectedSha256("100KiB.bin"));
    }
}

// With the memory for such files taken (a long list readied ahead of its starts), the next one
// keeps its file in a bundle, as a larger file does.
TEST_F(DownloadTest, WithTheMemoryForWholeFilesTakenTheFileGoesIntoABundle) {
    std::optional<HeldBodyBudget::Share> taken =
        HeldBodyBudget::shared().take(HeldBodyBudget::sharedLimit - HeldBodyBudget::shared().used() - 1000);
    ASSERT_TRUE(taken);
    auto download = record(http(QStringLiteral("/files/100KiB.bin")));
    Error error;
    ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
    EXPECT_TRUE(download->bundleExists());
    EXPECT_EQ(download->totalBytesDownloaded(), 100 * 1024);
    taken.reset();
    ASSERT_TRUE(test::download(download));
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
              test::expectedSha256("100KiB.bin"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"100KiB.bin"});
}

// A body that stops coming in the probe is left to the transfer, well before the probe's own
// 30-second limit.
TEST_F(DownloadTest, AProbeWhoseBodyStallsLeavesTheFileToTheTransfer) {
    auto download = record(fault(QStringLiteral("/stall/1000/100KiB.bin")));
    QElapsedTimer readying;
    readying.start();
    Error error;
    ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
    EXPECT_LT(readying.elapsed(), 5000);
    EXPECT_EQ(download->fileSize(), 100 * 1024);
    EXPECT_EQ(download->totalBytesDownloaded(), 0) << "a part of the body is not kept";
}

// A server that closes every connection after its answer: the probe's answer carries the first
// range to its end, and every other range has a connection of its own.
TEST_F(DownloadTest, AServerThatClosesEveryConnectionStillDownloadsIt) {
    for (quint64 connections : {1, 4}) {
        SCOPED_TRACE(connections);
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        test::TempDir target;
        auto download = CURLRemoteFile::create(QUrl(http(QStringLiteral("/closing/1MiB-plus-7.bin?") + tag)),
                                               connections, QUrl::fromLocalFile(target.path()));
        expectDownloadMatches(download, QStringLiteral("1MiB-plus-7.bin"));
        const auto ranges = static_cast<qsizetype>(download->easyHandles().size());
        QList<test::LoggedRequest> requests;
        test::spinUntil([&] { return (requests = test::RequestLog::nginx(tag)).size() >= ranges; },
                        std::chrono::seconds(2));
        EXPECT_EQ(requests.size(), ranges);
        EXPECT_EQ(test::connectionCount(requests), requests.size());
    }
}

// A download over one connection leaves it, open, to the next download from that server, whose
// probe and transfer go over it; where the server closes every connection, each has its own.
TEST_F(DownloadTest, ADownloadOverOneConnectionLeavesItToTheNext) {
    for (const char* location : {"/files/", "/closing/"}) {
        SCOPED_TRACE(location);
        MultiHandlePool::shared().closeAll();
        QList<qint64> connections;
        for (int i = 0; i < 2; ++i) {
            const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
            auto download = record(http(QLatin1String(location) + QStringLiteral("1MiB-plus-7.bin?") + tag));
            expectDownloadMatches(download, QStringLiteral("1MiB-plus-7.bin"));
            // The next download of the same name is a download again, not a file already there.
            ASSERT_TRUE(QFile::remove(download->finalFilePath().toLocalFile()));
            QList<test::LoggedRequest> requests;
            test::spinUntil([&] { return (requests = test::RequestLog::nginx(tag)).size() >= 1; },
                            std::chrono::seconds(2));
            ASSERT_EQ(requests.size(), 1) << "one request for the probe and the transfer";
            connections.append(requests.front().connection);
        }
        if (QLatin1String(location) == QLatin1String("/files/"))
            EXPECT_EQ(connections[1], connections[0]);
        else
            EXPECT_NE(connections[1], connections[0]);
    }
    MultiHandlePool::shared().closeAll();
}

// A download that begins after the probe's answer has been closed (it is held for a few seconds
// only) asks for its first range itself.
TEST_F(DownloadTest, AFirstRangeWhoseHeldAnswerWasClosedAsksForItself) {
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto download = record(http(QStringLiteral("/files/1MiB-plus-7.bin?") + tag));
    Error error;
    ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
    ASSERT_EQ(HeldAnswer::openCount(), 1u);
    ASSERT_TRUE(test::spinUntil([] { return HeldAnswer::openCount() == 0; },
                                HeldAnswer::lifetime + std::chrono::seconds(2)));
    ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
              test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
    QList<test::LoggedRequest> requests;
    test::spinUntil([&] { return (requests = test::RequestLog::nginx(tag)).size() >= 2; },
                    std::chrono::seconds(2));
    EXPECT_EQ(test::rangeStarts(requests), QList<qint64>{0}) << "the probe, then the range from the start";
    EXPECT_EQ(requests.size(), 2);
}

// At most a few answers are held in the process at once: a probe beyond them ends its answer as
// it did before, and that download's first range asks for itself.
TEST_F(DownloadTest, ProbesBeyondTheBoundOfHeldAnswersEndTheirAnswers) {
    std::vector<std::unique_ptr<test::TempDir>> targets;
    std::vector<CURLRemoteFilePtr> downloads;
    QElapsedTimer readying;
    readying.start();
    for (std::size_t index = 0; index <= HeldAnswer::most; ++index) {
        targets.push_back(std::make_unique<test::TempDir>());
        downloads.push_back(
            CURLRemoteFile::create(QUrl(http(QStringLiteral("/files/1MiB-plus-7.bin?") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces))),
                                   1, QUrl::fromLocalFile(targets.back()->path())));
        ASSERT_TRUE(test::makeReady(downloads.back()));
    }
    const bool inTime = readying.elapsed() < HeldAnswer::lifetime.count();
    const auto held =
        std::count_if(downloads.begin(), downloads.end(), [](const CURLRemoteFilePtr& download) {
            return download->easyHandles().front()->isHoldingAnswer();
        });
    EXPECT_LE(HeldAnswer::openCount(), HeldAnswer::most);
    if (inTime) {
        EXPECT_EQ(held, static_cast<qsizetype>(HeldAnswer::most));
        EXPECT_FALSE(downloads.back()->easyHandles().front()->isHoldingAnswer());
    }
    for (const CURLRemoteFilePtr& download : downloads) {
        ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
        EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
                  test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
    }
    EXPECT_EQ(HeldAnswer::openCount(), 0u);
}

TEST_F(DownloadTest, OddSizeOverManyConnectionsWithTheStoredUserAgent) {
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto download = record(http(QStringLiteral("/files/1MiB-plus-7.bin?") + tag), 10);
    expectDownloadMatches(download, QStringLiteral("1MiB-plus-7.bin"));
    EXPECT_EQ(download->easyHandles().back()->upperBound(), 1024 * 1024 + 7);

    // Every request, the probe's too, names the agent as stored, and each range (ten, and those
    // split off them by connections that were done) is asked for once, from its first byte: the
    // first range by the probe's request, whose answer it went on with.
    const std::vector<CurlEasyPtr> ranges = download->easyHandles();
    ASSERT_GE(ranges.size(), 10u);
    QList<test::LoggedRequest> requests;
    ASSERT_TRUE(test::spinUntil([&] {
        requests = test::RequestLog::nginx(tag);
        return requests.size() >= static_cast<qsizetype>(ranges.size());
    }));
    test::spinFor(std::chrono::milliseconds(100));
    requests = test::RequestLog::nginx(tag);
    for (const test::LoggedRequest& request : requests)
        EXPECT_EQ(request.userAgent, QStringLiteral("com.orrinlab.Plovik"));
    EXPECT_EQ(requests.size(), static_cast<qsizetype>(ranges.size()));
    const QList<qint64> starts = test::rangeStarts(requests);
    for (const CurlEasyPtr& range : ranges)
        EXPECT_EQ(starts.count(range->lowerBound()), range->lowerBound() == 0 ? 0 : 1) << range->lowerBound();
}

TEST_F(DownloadTest, ServerWithoutRangesGivesOneConnection) {
    auto download = record(http(QStringLiteral("/noranges/1MiB-plus-7.bin")), 10);
    expectDownloadMatches(download, QStringLiteral("1MiB-plus-7.bin"));
    ASSERT_EQ(download->easyHandles().size(), 1u);
    EXPECT_EQ(download->partitionCount(), 1u);
    EXPECT_EQ(download->easyHandles()[0]->upperBound(), 1024 * 1024 + 7);
}

TEST_F(DownloadTest, UnknownSizeDownloadsUnranged) {
    auto download = record(fault(QStringLiteral("/no-length/1MiB-plus-7.bin")), 4);
    Error error;
    ASSERT_TRUE(test::makeReady(download, &error));
    EXPECT_EQ(download->fileSize(), 0);
    ASSERT_EQ(download->easyHandles().size(), 1u);
    EXPECT_TRUE(download->easyHandles()[0]->isIndeterminate());
    EXPECT_EQ(download->percentComplete(), -1.0);
    ASSERT_TRUE(test::download(download));
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
              test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
    EXPECT_EQ(download->totalBytesDownloaded(), 1024 * 1024 + 7);
}

TEST_F(DownloadTest, EmptyFile) {
    expectDownloadMatches(record(http(QStringLiteral("/files/empty.bin")), 4), QStringLiteral("empty.bin"));
}

TEST_F(DownloadTest, FtpWithLoginAndRefusedLogin) {
    const QString url = TestServers::value("FTP_BASE") + QStringLiteral("/1MiB-plus-7.bin");
    auto token = PKAuthToken::create(QStringLiteral("ftp://127.0.0.1"), TestServers::value("FTP_USER"),
                                     TestServers::value("FTP_PASSWORD"));
    expectDownloadMatches(record(url, 4), QStringLiteral("1MiB-plus-7.bin"), token);

    auto refused = record(url, 4);
    auto wrong = PKAuthToken::create(QStringLiteral("ftp://127.0.0.1"), TestServers::value("FTP_USER"),
                                     QStringLiteral("not-the-password"));
    Error error;
    EXPECT_FALSE(test::makeReady(refused, &error, wrong));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication))
        << error.code();
    EXPECT_FALSE(error.description().isEmpty());
    EXPECT_EQ(refused->currentState(), RF_FAILED);
}

TEST_F(DownloadTest, HttpCredentialsAreAskedForAndUsed) {
    const QString url = http(QStringLiteral("/auth/100KiB.bin"));
    auto refused = record(url);
    Error error;
    EXPECT_FALSE(test::makeReady(refused, &error));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication));
    EXPECT_EQ(error.description(), QStringLiteral("HTTP Status 401 (unauthorized)"));

    auto token = PKAuthToken::create(QStringLiteral("http://127.0.0.1"), TestServers::value("AUTH_USER"),
                                     TestServers::value("AUTH_PASSWORD"));
    expectDownloadMatches(record(url, 4), QStringLiteral("100KiB.bin"), token);
}

TEST_F(DownloadTest, PreparationFailures) {
    Error error;
    auto missing = record(http(QStringLiteral("/files/missing.bin")));
    EXPECT_FALSE(test::makeReady(missing, &error));
    EXPECT_TRUE(error.is(ErrorDomain::curlHttp(), 404));

    auto page = record(http(QStringLiteral("/html/index")));
    EXPECT_FALSE(test::makeReady(page, &error));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage));
    EXPECT_EQ(
        error.description(),
        QStringLiteral("This is just an HTML page. Perhaps you meant to download a file listed within?"));

    auto nowhere = CURLRemoteFile::create(QUrl(http(QStringLiteral("/files/100KiB.bin"))), 1,
                                          QUrl::fromLocalFile(folder.file(QStringLiteral("gone"))));
    EXPECT_FALSE(test::makeReady(nowhere, &error));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::NoAccessToBasePath));
    EXPECT_EQ(error.description(), QStringLiteral("No access to base path. Was the file moved?"));
}

TEST_F(DownloadTest, FinalFilePresentSucceedsAtOnceWithoutATransfer) {
    QFile existing(folder.file(QStringLiteral("100KiB.bin")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("already here");
    existing.close();
    auto download = record(http(QStringLiteral("/files/100KiB.bin")), 4);
    Error error;
    EXPECT_TRUE(test::makeReady(download, &error));
    EXPECT_EQ(download->currentState(), RF_SUCCEEDED);
    EXPECT_TRUE(download->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists));
    EXPECT_FALSE(download->bundleExists());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("100KiB.bin")});
    // "remove with data" on such a record removes the record only, never the file that was there.
    EXPECT_TRUE(download->removeFiles());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("already here"));
}

TEST_F(DownloadTest, NameOfOnlyDotsDoesNotCountAsAlreadyDownloaded) {
    auto download = record(fault(QStringLiteral("/disposition/..../100KiB.bin")));
    Error error;
    ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(download->currentState(), RF_READY);
    EXPECT_EQ(download->fileName(), QStringLiteral("UnknownName"));
    ASSERT_TRUE(test::download(download));
    EXPECT_EQ(test::sha256OfFile(folder.file(QStringLiteral("UnknownName"))),
              test::expectedSha256(QStringLiteral("100KiB.bin")));
}

// The server answers ranged requests only with the error; the first range, the probe's own answer
// to its request for the whole file, is fetched.
TEST_F(DownloadTest, ErrorStatusOnARangeFailsAndKeepsItsBodyOut) {
    auto download = record(fault(QStringLiteral("/status/503/1MiB-plus-7.bin")), 4);
    Error error;
    ASSERT_TRUE(test::makeReady(download, &error)) << error.localizedDescription().toStdString();
    EXPECT_FALSE(test::download(download));
    EXPECT_TRUE(download->error().is(ErrorDomain::curlHttp(), 503)) << download->error().code();
    // The first range's connection, done, may have taken part of another, which failed as well.
    const std::vector<CurlEasyPtr> ranges = download->easyHandles();
    ASSERT_GE(ranges.size(), 4u);
    EXPECT_EQ(download->totalBytesDownloaded(), ranges[0]->chunkLength());
    EXPECT_EQ(QFileInfo(download->tempFilePath().toLocalFile()).size(), ranges[0]->upperBound())
        << "no error page in the data file";
    for (std::size_t index = 1; index < ranges.size(); ++index)
        EXPECT_EQ(ranges[index]->currentOffset(), ranges[index]->lowerBound());
}

TEST_F(DownloadTest, ProgressIsAnnouncedAFewTimesASecondNotPerBlock) {
    auto download = record(TestServers::value("HTTP_BASE") + QStringLiteral("/limited/8MiB.bin"), 1);
    ASSERT_TRUE(test::makeReady(download));
    QSignalSpy progress(download.get(), &RemoteFile::totalBytesDownloadedChanged);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::download(download));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(progress.size(), 3);
    EXPECT_LE(progress.size(), static_cast<int>(seconds * 5) + 5) << "8 MiB arrive in hundreds of blocks";
}

// In debug mode libcurl's own messages are logged; those of its cookie engine name each cookie
// with its value, which stays out of the log.
TEST_F(DownloadTest, CookieValuesStayOutOfTheDebugLog) {
    static std::mutex lock;
    static std::vector<std::string> messages;
    const auto keep = [](log::Level, const char*, const char*, int, std::string&& text) {
        const std::lock_guard<std::mutex> held(lock);
        messages.push_back(std::move(text));
    };
    const QUrl url(TestServers::value("HTTP_BASE") + QStringLiteral("/files/100KiB.bin"));
    QNetworkCookieJar jar;
    QNetworkCookie cookie("plovik_secret", "value-for-nobody");
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    jar.setCookiesFromUrl({cookie}, url);
    const JarCookieSource source(jar);
    CookieHelper::setSharedCookieSource(&source);
    UserDefaults::standard().setObject(SettingsKey::debugModeEnabled(), true);
    log::installSink(keep);
    auto download = record(url.toString(), 1);
    const bool done = test::makeReady(download) && test::download(download);
    log::installSink(log::defaultSink());
    UserDefaults::standard().remove(SettingsKey::debugModeEnabled());
    CookieHelper::setSharedCookieSource(nullptr);
    ASSERT_TRUE(done);
    const std::lock_guard<std::mutex> held(lock);
    bool named = false;
    for (const std::string& message : messages) {
        named = named || message.find("cookie plovik_secret=\"****\" for domain") != std::string::npos;
        EXPECT_EQ(message.find("value-for-nobody"), std::string::npos) << message;
    }
    EXPECT_TRUE(named) << "libcurl's cookie message was not seen";
}

// The jar's cookies go to libcurl's cookie engine bound to their host: a redirect to another host
// of the chain does not carry them along.
TEST_F(DownloadTest, CookiesReachOnlyTheHostTheyBelongTo) {
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QUrl start(fault(QStringLiteral("/redirect-host/localhost/1MiB-plus-7.bin?") + tag));
    QNetworkCookieJar jar;
    jar.setCookiesFromUrl({QNetworkCookie("session", "abc")}, start);
    const JarCookieSource source(jar);
    CookieHelper::setSharedCookieSource(&source);
    auto download = record(start.toString(), 2); // too large for the probe to fetch alone
    Error error;
    const bool ready = test::makeReady(download, &error);
    const bool done = ready && test::download(download);
    CookieHelper::setSharedCookieSource(nullptr);
    ASSERT_TRUE(done) << error.localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
              test::expectedSha256("1MiB-plus-7.bin"));
    int first = 0;
    int redirected = 0;
    for (const test::LoggedRequest& request : test::RequestLog::faultServer(tag)) {
        if (request.path.startsWith("/redirect-host/")) {
            ++first;
            EXPECT_EQ(request.cookie, QStringLiteral("session=abc"));
        } else {
            ++redirected;
            EXPECT_TRUE(request.host.startsWith("localhost:"));
            EXPECT_EQ(request.cookie, QString()) << "the cookie of 127.0.0.1 went to localhost";
        }
    }
    EXPECT_GE(first, 2) << "the probe and the range";
    EXPECT_GE(redirected, 2);
}
