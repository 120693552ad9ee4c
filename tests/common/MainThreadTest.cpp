#include "common/MainThread.h"

#include "tests/support/EventLoop.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace plovik;

TEST(MainThread, RunsAtOnceWhenAlreadyOnTheMainThread) {
    ASSERT_TRUE(isMainThread());
    int order = 0;
    RunOnMainThreadSync([&] { order = 1; });
    EXPECT_EQ(order, 1);
    RunOnMainThreadAsync([&] { order = 2; });
    EXPECT_EQ(order, 2); // no event loop turn needed
}

TEST(MainThread, SyncFromWorkerBlocksUntilTheMainLoopRanTheStep) {
    QThread* mainThread = QThread::currentThread();
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerDone{false};
    int result = 0;
    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        result = RunOnMainThreadSyncResult([&] {
            ranOnMain = QThread::currentThread() == mainThread;
            return 42;
        });
        // The step has finished by the time the call returns.
        EXPECT_TRUE(ranOnMain.load());
        workerDone = true;
    });
    EXPECT_TRUE(test::spinUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(result, 42);
}

TEST(MainThread, AsyncFromWorkerIsQueuedInOrder) {
    std::vector<int> seen;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            RunOnMainThreadAsync([&seen, i] { seen.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(seen.empty()); // nothing runs until the main loop turns
    EXPECT_TRUE(test::spinUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainThreadDeathTest, AMainThreadEntryPointCalledFromAnotherThreadStopsTheProgram) {
    if (!mainThreadChecks)
        GTEST_SKIP() << "main-thread checks are built into debug and sanitizer builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto offMainThread = [] { std::thread([] { PK_ASSERT_MAIN_THREAD(); }).join(); };
    EXPECT_DEATH(offMainThread(), "must run on the main thread");
    PK_ASSERT_MAIN_THREAD(); // and on the main thread it goes on
}
