#include "common/DownloadThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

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
