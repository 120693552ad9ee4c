/*
 * Runs real downloads against the test servers and interferes with them: pausing, stopping,
 * starving them of data, slowing them down or making writes fail. A test usually prepares a record
 * first, then lets a Transfer thread sit in the blocking download while the test thread polls the
 * record's state and issues the control calls. Continuation is checked by making a second record
 * with copy() and comparing its offsets with what the first one reached. Tests that look into the
 * server log find their own requests by a unique tag in the query. The per-download speed limit is
 * shared by the whole process, so each test that sets it puts it back to 0 on leaving.
 */
#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "engine/TransferRateLimits.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QFile>
#include <QUuid>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace plovik;
using namespace std::chrono_literals;
using test::TestServers;

namespace {

class ControlTest : public testing::Test {
protected:
    // Belongs to the fixture, so it outlives every Transfer declared in a test body: the thread is
    // joined before the folder goes.
    test::TempDir folder;
    // googletest builds a new fixture for each test, so each test gets its own tag and never
    // counts another test's requests.
    QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);

    void SetUp() override { test::trustTestServers(); }

    // Appends the tag as the query, so the given address must not have a query yet. Tests that
    // loop over several cases use a target folder per case instead of this helper, because they
    // fetch the same file name again.
    CURLRemoteFilePtr record(const QString& url, quint64 connections) {
        return CURLRemoteFile::create(QUrl(url + QStringLiteral("?") + tag), connections,
                                      QUrl::fromLocalFile(folder.path()));
    }

    // A transfer running on a thread of its own, as the scheduler starts it.
    struct Transfer {
        // Set after result, so whoever sees true here can read the final result.
        std::atomic<bool> finished{false};
        std::atomic<bool> result{false};
        std::thread thread;
        // Destroying a joinable std::thread terminates the process, so the join has to happen
        // here, also when a failed ASSERT leaves the test early. The thread's lambda refers to
        // this object, which is another reason not to go before it.
        ~Transfer() {
            if (!thread.joinable())
                return;
            // The 120 s bound only the polling; join() then waits for as long as the thread still
            // runs.
            test::spinUntil([&] { return finished.load(); }, 120s);
            thread.join();
        }
    };
    // The lambda holds the record by value, so the thread keeps it alive by itself, but holds the
    // transfer by reference and relies on its destructor to join.
    void start(Transfer& transfer, const CURLRemoteFilePtr& download) {
        transfer.thread = std::thread([&transfer, download] {
            transfer.result = download->downloadAndBlock();
            transfer.finished = true;
        });
    }
};

// True for a record without handles, so callers first wait until bytes have been counted.
bool allHandlesIn(const CURLRemoteFilePtr& download, int state) {
    for (const CurlEasyPtr& handle : download->easyHandles())
        if (handle->currentState() != state)
            return false;
    return true;
}

} // namespace

// The pause has to reach each handle, must not end the blocking call, and must leave the download
// able to finish with the right content.
TEST_F(ControlTest, PauseHoldsEveryConnectionAndResumeFinishes) {
    struct Case {
        const char* base;
        const char* path;
        qint64 ownLimit; // the download's own speed limit, 0 for none
    };
    // HTTP/1.1, HTTP/2 streams over one connection, and connections held by their own limit
    // (which pause the transfer between blocks themselves) when the pause comes.
    for (const Case& c : {Case{"HTTP_BASE", "/limited/", 0}, Case{"H2_BASE", "/limited/", 0},
                          Case{"HTTP_BASE", "/files/", 6 * 1024 * 1024}}) {
        SCOPED_TRACE(std::string(c.base) + c.path);
        // At 6 MiB/s the 8 MiB of the third case need more than a second, which leaves time to
        // pause in the middle.
        TransferRateLimits::shared().setPerDownloadLimit(c.ownLimit);
        // Works as a scope guard: a shared_ptr built from nullptr and a deleter still calls the
        // deleter. The limit is therefore lifted even when an ASSERT returns early, and after the
        // Transfer declared below has been joined.
        const std::shared_ptr<void> noLimitAfter(
            nullptr, [](void*) { TransferRateLimits::shared().setPerDownloadLimit(0); });
        test::TempDir target;
        auto download = CURLRemoteFile::create(
            QUrl(TestServers::value(c.base) + QLatin1String(c.path) + QStringLiteral("8MiB.bin?") + tag), 2,
            QUrl::fromLocalFile(target.path()));
        ASSERT_TRUE(test::makeReady(download));
        Transfer transfer;
        start(transfer, download);
        // Counted bytes prove that the transfer is under way, so the pause does not hit a download
        // that has yet to start.
        ASSERT_TRUE(test::spinUntil([&] { return download->totalBytesDownloaded() > 0; }));
        ASSERT_TRUE(download->pause());
        EXPECT_EQ(download->currentState(), RF_PAUSED);
        // The record is RF_PAUSED as soon as pause() returns, while its handles are given up to 5
        // s to follow.
        ASSERT_TRUE(test::spinUntil([&] { return allHandlesIn(download, CE_PAUSED); }, 5s));
        // Read only after all handles are paused; before that, a block still on its way could
        // raise the count and break the comparison.
        const qint64 held = download->totalBytesDownloaded();
        test::spinFor(1500ms);
        EXPECT_EQ(download->totalBytesDownloaded(), held);
        EXPECT_FALSE(transfer.finished) << "the transfer thread stays in the download";
        ASSERT_TRUE(download->resume());
        ASSERT_TRUE(test::spinUntil([&] { return transfer.finished.load(); }, 60s));
        EXPECT_TRUE(transfer.result);
        EXPECT_EQ(download->currentState(), RF_SUCCEEDED);
        EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
                  test::expectedSha256("8MiB.bin"));
        // The first range, paused and resumed with the rest, went on with the probe's answer.
        EXPECT_FALSE(test::rangeStarts(test::RequestLog::nginx(tag)).contains(0));
    }
}

// Over HTTP/1.1 and over HTTP/2: the next attempt asks each range only for what it lacks.
TEST_F(ControlTest, StopDuringTheTransferKeepsTheBundleToContinueFrom) {
    for (const auto& [base, connections] : {std::pair{"HTTP_BASE", 1}, std::pair{"H2_BASE", 4}}) {
        SCOPED_TRACE(base);
        test::TempDir target;
        // A mark for each protocol keeps the two passes apart in the log, so the request counts
        // below start from nothing in each.
        const QString mark = tag + QLatin1String(base);
        const QString url = TestServers::value(base) + QStringLiteral("/limited/8MiB.bin?") + mark;
        auto download = CURLRemoteFile::create(QUrl(url), connections, QUrl::fromLocalFile(target.path()));
        ASSERT_TRUE(test::makeReady(download));
        {
            // The inner block joins the transfer thread before the stopped record is examined, so
            // nothing moves the offsets any more.
            Transfer transfer;
            start(transfer, download);
            ASSERT_TRUE(test::spinUntil([&] { return download->totalBytesDownloaded() > 0; }));
            ASSERT_TRUE(download->stop());
            ASSERT_TRUE(test::spinUntil([&] { return transfer.finished.load(); }, 10s));
            EXPECT_FALSE(transfer.result);
        }
        EXPECT_EQ(download->currentState(), RF_STOPPED);
        EXPECT_TRUE(download->error().isNull()) << "the abort after a stop is not a failure";
        ASSERT_TRUE(download->bundleExists());
        const qint64 reached = download->totalBytesDownloaded();
        ASSERT_GT(reached, 0);
        test::spinFor(300ms); // nginx logs a request when its answer has ended
        // Serves as an index later on. If the first attempt logged 4 requests, index 4 is the
        // second attempt's probe and its range requests start at index 5.
        const qsizetype firstAttempt = test::RequestLog::nginx(mark).size();

        // The copy is a new record that finds the progress in the bundle left on disk; its total
        // must match before it transfers anything itself.
        auto again = std::dynamic_pointer_cast<CURLRemoteFile>(download->copy());
        ASSERT_TRUE(test::makeReady(again));
        EXPECT_EQ(again->totalBytesDownloaded(), reached) << "the stopped attempt's offsets were kept";
        // Collected before the download starts, because the transfer moves these offsets. Ranges
        // that are already complete are left out, since they need no request.
        std::set<qint64> continuations;
        for (const CurlEasyPtr& range : again->easyHandles())
            if (range->bytesLeft() > 0)
                continuations.insert(range->currentOffset());
        ASSERT_TRUE(test::download(again));
        EXPECT_EQ(test::sha256OfFile(again->finalFilePath().toLocalFile()), test::expectedSha256("8MiB.bin"));
        QList<test::LoggedRequest> requests;
        // The log lags behind the answers, so it is polled until it holds the old requests, one
        // probe and one request for each unfinished range. With 4 old requests and 4 open ranges
        // that is 9. A timeout is not checked here; a missing request shows up in the loop over
        // the offsets.
        test::spinUntil([&] {
            return (requests = test::RequestLog::nginx(mark)).size() >=
                   firstAttempt + 1 + static_cast<qsizetype>(continuations.size());
        });
        const QList<test::LoggedRequest> resumed = requests.mid(firstAttempt + 1); // after its probe
        std::set<qint64> asked;
        for (const test::LoggedRequest& request : resumed) {
            EXPECT_EQ(request.protocol, requests.front().protocol) << "the same protocol as before";
            // Requests without a range have no start to record.
            if (request.rangeFrom)
                asked.insert(*request.rangeFrom);
        }
        // Checked in one direction only: each open offset must have been asked for, while further
        // range starts are not rejected.
        for (qint64 offset : continuations)
            EXPECT_TRUE(asked.count(offset)) << "no request continued at " << offset;
        if (QLatin1String(base) == QLatin1String("H2_BASE")) {
            EXPECT_EQ(requests.front().protocol, QStringLiteral("HTTP/2.0"));
        }
    }
}

// A stop must also reach a record that is still being probed, where no transfer thread exists yet
// and only makeReadyAndBlock is waiting.
TEST_F(ControlTest, StopDuringPreparationEndsTheProbe) {
    // The server answers the headers and then stays silent: the probe waits for the body.
    auto download = record(TestServers::value("FAULT_BASE") + QStringLiteral("/stall/0/100KiB.bin"), 1);
    std::atomic<bool> finished{false};
    // Starts as true so that the later check for false proves the call returned it. Neither this
    // nor error is atomic; both are read only after the join.
    bool ready = true;
    Error error;
    std::thread preparation([&] {
        ready = download->makeReadyAndBlock(nullptr, &error);
        finished = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return download->currentState() == RF_READYING; }));
    // RF_READYING is set before the probe has its headers, so this gives it time to get as far as
    // waiting for the body.
    test::spinFor(300ms);
    const auto stoppedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(download->stop());
    // Far longer than the 5 s allowed below: if the stop had no effect, the probe gets time to end
    // in another way and the test fails on the duration.
    EXPECT_TRUE(test::spinUntil([&] { return finished.load(); }, 40s));
    preparation.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 5s);
    EXPECT_FALSE(ready);
    EXPECT_TRUE(error.is(ErrorDomain::curlEasy(), CURLE_ABORTED_BY_CALLBACK)) << error.code();
    EXPECT_EQ(download->currentState(), RF_STOPPED);
    EXPECT_FALSE(download->bundleExists());
}

// Also under a speed limit: a connection the server leaves without data is stalled, limited or not.
TEST_F(ControlTest, NoBytesForFifteenSecondsFailsWithCode100) {
    // The limited pass uses 1 MiB/s, at which the 64 KiB the server sends take about 0.06 s, so
    // the limit cannot account for the silence that follows.
    for (const qint64 ownLimit : {qint64(0), qint64(1024 * 1024)}) {
        SCOPED_TRACE(ownLimit);
        TransferRateLimits::shared().setPerDownloadLimit(ownLimit);
        const std::shared_ptr<void> noLimitAfter(
            nullptr, [](void*) { TransferRateLimits::shared().setPerDownloadLimit(0); });
        test::TempDir target;
        auto download = CURLRemoteFile::create(
            QUrl(TestServers::value("FAULT_BASE") + QStringLiteral("/stall/65536/8MiB.bin?") + tag), 1,
            QUrl::fromLocalFile(target.path()));
        ASSERT_TRUE(test::makeReady(download));
        Transfer transfer;
        const auto started = std::chrono::steady_clock::now();
        start(transfer, download);
        ASSERT_TRUE(test::spinUntil([&] { return transfer.finished.load(); }, 40s));
        const auto took = std::chrono::steady_clock::now() - started;
        // The silence starts only after the last byte, so the whole run must exceed 15 s; the
        // upper bound leaves 10 s for connecting and for noticing the stall.
        EXPECT_GT(took, 15s);
        EXPECT_LT(took, 25s);
        EXPECT_EQ(download->currentState(), RF_FAILED);
        EXPECT_TRUE(download->error().is(ErrorDomain::plovik(), PlovikErrorCode::StalledDownload));
        // What arrived before the stall is counted in full and not dropped with the failure.
        EXPECT_EQ(download->totalBytesDownloaded(), 65536);
    }
}

// Shared out over eight connections, 240 B/s lets each of them take one block of 1 KiB about every
// 34 seconds (the first block, less the answer's headers, after about 26): longer than the stall
// rule's 15 seconds without data, which must not apply to them.
TEST_F(ControlTest, AVeryLowLimitIsNoStall) {
    // Each of the eight connections gets 240 / 8 = 30 B/s, and 1024 / 30 is about 34 s.
    constexpr qint64 limit = 240;
    TransferRateLimits::shared().setPerDownloadLimit(limit);
    const std::shared_ptr<void> noLimitAfter(
        nullptr, [](void*) { TransferRateLimits::shared().setPerDownloadLimit(0); });
    auto download = record(TestServers::value("HTTP_BASE") + QStringLiteral("/files/8MiB.bin"), 8);
    ASSERT_TRUE(test::makeReady(download));
    Transfer transfer;
    start(transfer, download);
    const auto started = std::chrono::steady_clock::now();
    // Expected to time out, hence the ignored result. 22 s is past the 15 s of the stall rule, so
    // a rule wrongly applied would have failed the download by now.
    test::spinUntil([&] { return transfer.finished.load(); }, 22s);
    // The measured time sets the ceiling checked below: after 22 s it is 8192 + 5280 + 1024 =
    // 14496 bytes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(download->currentState(), RF_RUNNING);
    EXPECT_TRUE(download->error().isNull()) << download->error().localizedDescription().toStdString();
    EXPECT_GT(download->totalBytesDownloaded(), 0);
    // The limit holds as well: each connection's first block, then the rate.
    EXPECT_LE(download->totalBytesDownloaded(), 8 * 1024 + static_cast<qint64>(seconds * limit) + 1024);
    // Without the stop, the Transfer destructor would wait for 8 MiB at 240 B/s, which is more
    // than nine hours.
    ASSERT_TRUE(download->stop());
}

// A file size limit on the process stands in for a full file system: writes beyond 3 MiB of the 8
// MiB file fail in the kernel with EFBIG.
TEST_F(ControlTest, WriteFailureFailsWithTheFileSystemsReasonAndKeepsWhatWasWritten) {
    auto download = record(TestServers::value("HTTP_BASE") + QStringLiteral("/files/8MiB.bin"), 1);
    ASSERT_TRUE(test::makeReady(download));
    constexpr rlim_t limit = 3 * 1024 * 1024;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process; only when it is ignored does the write return an error
    // that the download can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays as it was, because an unprivileged
    // process cannot raise it again.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool done = test::download(download);
    // Limit and signal handler are restored before the first check, and no ASSERT stands between
    // setting and restoring them. The limit holds for the whole process, so the second attempt
    // below could not finish under it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(done);
    EXPECT_EQ(download->currentState(), RF_FAILED);
    EXPECT_TRUE(download->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::WriteFailed));
    EXPECT_EQ(download->error().description(), QStringLiteral("File too large"));
    // With one connection there is a single range starting at 0, so its offset is also the number
    // of bytes kept.
    const qint64 kept = download->easyHandles()[0]->currentOffset();
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, static_cast<qint64>(limit));

    QFile data(download->tempFilePath().toLocalFile());
    QFile source(TestServers::value("FILES_DIR") + QStringLiteral("/8MiB.bin"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_TRUE(data.read(kept) == source.read(kept)) << "the bytes before the failure are intact";

    // Once the file system has room again, the next record continues and completes.
    auto again = std::dynamic_pointer_cast<CURLRemoteFile>(download->copy());
    ASSERT_TRUE(test::makeReady(again));
    EXPECT_EQ(again->totalBytesDownloaded(), kept);
    ASSERT_TRUE(test::download(again));
    EXPECT_EQ(test::sha256OfFile(again->finalFilePath().toLocalFile()), test::expectedSha256("8MiB.bin"));
}

// Blocks are gathered before they are written; a range's offset may only count what is already
// in the data file, since it is what a saved progress file continues from.
TEST_F(ControlTest, CountedBytesAreInTheDataFileWhileTheTransferRuns) {
    auto download = record(TestServers::value("HTTP_BASE") + QStringLiteral("/limited/64MiB.bin"), 2);
    ASSERT_TRUE(test::makeReady(download));
    // The server's own copy is the reference, so the unfinished data file can be compared range by
    // range.
    QFile source(TestServers::value("FILES_DIR") + QStringLiteral("/64MiB.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    Transfer transfer;
    start(transfer, download);
    qint64 lastSeen = 0;
    // Ten checks 200 ms apart take about 2 s, while 32 MiB per connection at 2 MiB/s take 16 s.
    for (int check = 0; check < 10; ++check) {
        test::spinFor(200ms);
        ASSERT_FALSE(transfer.finished) << "64 MiB at 2 MiB/s a connection takes longer";
        // Opened anew in each round, so no data buffered in an earlier round is compared.
        QFile data(download->tempFilePath().toLocalFile());
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        for (const CurlEasyPtr& handle : download->easyHandles()) {
            // The offset is read before the file. The transfer may write more in between, but that
            // only adds bytes beyond those compared.
            const qint64 counted = handle->currentOffset() - handle->lowerBound();
            ASSERT_TRUE(data.seek(handle->lowerBound()) && source.seek(handle->lowerBound()));
            ASSERT_TRUE(data.read(counted) == source.read(counted))
                << "range from " << handle->lowerBound() << ", " << counted << " bytes counted";
        }
        EXPECT_GE(download->totalBytesDownloaded(), lastSeen);
        lastSeen = download->totalBytesDownloaded();
    }
    // Without this the test could pass on nothing, since comparing zero counted bytes succeeds.
    EXPECT_GT(lastSeen, 0) << "progress showed while the transfer ran";
    ASSERT_TRUE(download->stop());
}
