/*
 * Checks the range bookkeeping of CurlEasy, the driver loop of CurlMulti and the thread count of
 * TransferPass without needing a server. Handles come either from create, as fresh ones, or from
 * decoded, which takes start, end and current offset and so puts a range into any state of
 * progress. They are then questioned directly, or given to a CurlMulti whose downloadAndBlock
 * returns once they have ended, after which their state and error code are read.
 */
#include "engine/CurlMulti.h"

#include "engine/TransferPass.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sched.h>

using namespace plovik;
using namespace std::chrono;

TEST(CurlMulti, WaitFollowsTheLibraryBelowTwoSeconds) {
    // Timeouts from 0 to 1999 ms are used as they are; from 2000 on the wait is a flat second.
    // libcurl answers -1 when it has no timer running, which also gives one second.
    const std::vector<std::pair<long, milliseconds>> cases = {
        {0, 0ms}, {1500, 1500ms}, {1999, 1999ms}, {2000, 1000ms}, {60000, 1000ms}, {-1, 1000ms},
    };
    for (const auto& [timeout, wait] : cases)
        EXPECT_EQ(CurlMulti::waitFor(timeout), wait) << timeout;
}

TEST(CurlMulti, CompleteRangesAreNeverFetched) {
    // Nothing listens on port 9 of this machine: a fetch would fail, a skipped range does not.
    const QUrl url(QStringLiteral("http://127.0.0.1:9/file"));
    // The offset equals the end in both ranges, so nothing is left to fetch.
    auto done = CurlEasy::decoded(url, 0, 1000, 1000);
    auto alsoDone = CurlEasy::decoded(url, 1000, 2000, 2000);
    CurlMulti driver({done, alsoDone});
    const auto started = steady_clock::now();
    driver.downloadAndBlock();
    EXPECT_LT(steady_clock::now() - started, 1500ms);
    for (const auto& handle : {done, alsoDone}) {
        EXPECT_EQ(handle->currentState(), CE_COMPLETE);
        // CURLE_FAILED_INIT is what a handle holds before it has run; the state alone says that
        // the range is complete.
        EXPECT_EQ(handle->errorCode(), CURLE_FAILED_INIT) << "no transfer was recorded";
        EXPECT_TRUE(handle->error().isNull());
    }
}

TEST(CurlMulti, AllHandlesPausedLooksAtEveryHandle) {
    // No handle contradicts the question, so an empty driver counts as paused.
    EXPECT_TRUE(CurlMulti({}).allHandlesPaused());
    const QUrl url(QStringLiteral("http://127.0.0.1:9/file"));
    auto handle = CurlEasy::create(url, nullptr, nullptr);
    EXPECT_FALSE(CurlMulti({handle}).allHandlesPaused());
}

TEST(CurlEasy, RangeArithmetic) {
    const QUrl url(QStringLiteral("http://127.0.0.1:9/file"));
    auto whole = CurlEasy::create(url, nullptr, nullptr);
    EXPECT_TRUE(whole->isIndeterminate());
    // Without a known end there is no percentage, and -1 says so.
    EXPECT_EQ(whole->percentCompleted(), -1.0);
    EXPECT_EQ(whole->currentState(), CE_IDLE);
    EXPECT_EQ(whole->errorCode(), CURLE_FAILED_INIT);
    EXPECT_TRUE(whole->error().isNull()) << "a handle that never ran reports its HTTP error: none";

    auto finished = CurlEasy::decoded(url, 0, 1000, 1000);
    // The divisor is the length plus one, so a complete range reports about 99.9 and not 100.
    // Completion has to be judged by bytesLeft or the state.
    EXPECT_DOUBLE_EQ(finished->percentCompleted(), 1000.0 / 1001.0 * 100.0);
    // The end is exclusive: from 0 to 1000 are 1000 bytes, of which 200 are taken and 800 are
    // left.
    auto resumed = CurlEasy::decoded(url, 0, 1000, 200);
    EXPECT_EQ(resumed->totalBytesDownloaded(), 200);
    EXPECT_EQ(resumed->bytesLeft(), 800);
    EXPECT_EQ(resumed->chunkLength(), 1000);
}

TEST(CurlEasy, ARequestBeforeTheTransferIsNotLost) {
    // Nothing listens on port 9; a stop posted before the start ends the transfer at once.
    auto handle =
        CurlEasy::create(QUrl(QStringLiteral("http://127.0.0.1:9/file")), 0, 1000, nullptr, nullptr);
    handle->requestStop();
    EXPECT_EQ(handle->currentState(), CE_STOP_REQUESTED);
    CurlMulti({handle}).downloadAndBlock();
    const int result = handle->errorCode();
    // Either the stop or the refused connection may be noticed first; both leave the handle in
    // CE_FAILED.
    EXPECT_TRUE(result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_COULDNT_CONNECT) << result;
    EXPECT_EQ(handle->currentState(), CE_FAILED);
}

TEST(CurlEasy, ARangeGivesUpOnlyWhatItHasNotTaken) {
    const QUrl url(QStringLiteral("http://127.0.0.1:9/file"));
    // With 400 bytes taken, a new end is accepted from 400 up to just below the current end.
    // Cutting at 700 leaves 700 - 400 = 300 bytes.
    auto range = CurlEasy::decoded(url, 0, 1000, 400);
    EXPECT_FALSE(range->giveUpRangeFrom(1000));
    EXPECT_FALSE(range->giveUpRangeFrom(200)) << "bytes below the offset are written";
    ASSERT_TRUE(range->giveUpRangeFrom(700));
    EXPECT_EQ(range->upperBound(), 700);
    EXPECT_EQ(range->bytesLeft(), 300);
    EXPECT_FALSE(range->giveUpRangeFrom(800)) << "the range ends at 700 now";
    ASSERT_TRUE(range->giveUpRangeFrom(400)) << "all that is not taken yet may go";
    EXPECT_EQ(range->bytesLeft(), 0);
    EXPECT_FALSE(CurlEasy::create(url, nullptr, nullptr)->giveUpRangeFrom(10))
        << "the whole resource has no end";
    EXPECT_FALSE(CurlEasy::decoded(url, 0, 1000, 0)->giveUpRangeFrom(0)) << "an end at 0 means no end";
}

TEST(TransferPass, ThreadsFollowTheCoresUpToASmallBound) {
    struct Case {
        std::size_t connections, cores, threads;
    };
    // The smallest of connections, cores and maxThreads decides, but never less than one thread,
    // as the last row with no connections and no cores shows.
    const Case cases[] = {{1, 16, 1}, {10, 1, 1}, {10, 2, 2}, {3, 16, 3}, {10, 16, TransferPass::maxThreads},
                          {0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TransferPass::threadsFor(c.connections, c.cores), c.threads)
            << c.connections << " " << c.cores;
}

// A process held to two cores (taskset) counts two, whatever the machine has.
TEST(TransferPass, CoresAreThoseTheProcessMayRunOn) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    // Takes the first two cores out of the present mask instead of cores 0 and 1, which this
    // process may not be allowed to use.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    const std::size_t counted = TransferPass::usableCores();
    // Restored before the result is checked, so the following tests run on all their cores again.
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    // Where only one core was allowed to begin with, one is the right answer.
    EXPECT_EQ(counted, static_cast<std::size_t>(std::min(CPU_COUNT(&before), 2)));
}
