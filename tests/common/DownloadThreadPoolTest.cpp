#include "common/DownloadThreadPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace plovik;

TEST(DownloadThreadPool, EveryDownloadGetsItsOwnThreadAtOnce) {
    DownloadThreadPool pool;
    constexpr int downloads = 12; // more than cores: none may wait for another
    std::mutex mutex;
    std::condition_variable allStarted;
    std::set<std::thread::id> threads;
    int started = 0;
    for (int i = 0; i < downloads; ++i) {
        pool.start([&] {
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++started;
            allStarted.notify_all();
            // Blocks until every other download has started too.
            allStarted.wait(lock, [&] { return started == downloads; });
        });
    }
    pool.waitForAll();
    EXPECT_EQ(started, downloads);
    EXPECT_EQ(threads.size(), static_cast<size_t>(downloads));
    EXPECT_EQ(pool.activeCount(), 0);
}

// Runs downloads one after another, each started once the pool counts the one before as ended;
// the threads they ran on.
std::set<std::thread::id> runOneAfterAnother(DownloadThreadPool& pool, int downloads) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < downloads; ++i) {
        pool.start([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        while (pool.activeCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    return threads;
}

TEST(DownloadThreadPool, AThreadWhoseDownloadEndedTakesTheNextAndEndsWhenNoneComes) {
    using namespace std::chrono_literals;
    DownloadThreadPool pool(2s);
    EXPECT_EQ(runOneAfterAnother(pool, 8).size(), 1u);
    EXPECT_EQ(pool.activeCount(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.threadCount(), 0);
    pool.waitForAll();
}

TEST(DownloadThreadPool, WaitingForAllEndsTheThreadsWaitingForWork) {
    using namespace std::chrono_literals;
    DownloadThreadPool pool(60s);
    runOneAfterAnother(pool, 3);
    EXPECT_GE(pool.threadCount(), 1);
    const auto before = std::chrono::steady_clock::now();
    pool.waitForAll();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    EXPECT_EQ(pool.threadCount(), 0);
    // The pool takes downloads again afterwards.
    EXPECT_EQ(runOneAfterAnother(pool, 2).size(), 1u);
    pool.waitForAll();
}

// The call wakes a waiter that does not block on the pool: it comes once per work, after the work
// has left the count, so that the waiter it wakes finds it gone.
TEST(DownloadThreadPool, TheWorkEndedCallComesAfterEachWorkHasLeftTheCount) {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<int> countsSeen;
    DownloadThreadPool pool; // ends before what its call uses
    EXPECT_FALSE(pool.exchangeWorkEndedCall([&] {
        const int count = pool.activeCount();
        std::lock_guard lock(mutex);
        countsSeen.push_back(count);
        called.notify_all();
    }));
    for (size_t works = 1; works <= 3; ++works) {
        pool.start([] {});
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            called.wait_for(lock, std::chrono::seconds(10), [&] { return countsSeen.size() == works; }));
    }
    EXPECT_TRUE(pool.exchangeWorkEndedCall(nullptr));
    pool.waitForAll();
    std::lock_guard lock(mutex);
    EXPECT_EQ(countsSeen, (std::vector<int>{0, 0, 0}));
}

// A waiter that has put its call back may let go of what the call uses (the stop's event
// dispatcher, say): a call begun before the exchange has ended by the time the exchange returns.
TEST(DownloadThreadPool, NoReplacedCallIsStillRunningWhenTheExchangeReturns) {
    using namespace std::chrono_literals;
    std::atomic<bool> began{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> ended{false};
    DownloadThreadPool pool;
    pool.exchangeWorkEndedCall([&] {
        began = true;
        // Held until the waiter lets go, or a while: an exchange that waits for it is not stuck.
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (!letGo && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ended = true;
    });
    pool.start([] {});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!began && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(began);

    pool.exchangeWorkEndedCall(nullptr);
    const bool endedBeforeTheExchangeReturned = ended;
    letGo = true;
    pool.waitForAll();
    EXPECT_TRUE(endedBeforeTheExchangeReturned);
}
