#include "common/SerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace plovik;

TEST(SerialQueue, RunsWorkInOrderOneAtATime) {
    SerialQueue queue("com.orrinlab.plovik2.readyingQueue");
    EXPECT_EQ(queue.label(), "com.orrinlab.plovik2.readyingQueue");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                ++overlap;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
}

TEST(SerialQueue, SyncWaitsAndNestedSyncDoesNotDeadlock) {
    SerialQueue queue("test.queue");
    bool inner = false;
    bool onQueue = false;
    queue.sync([&] {
        onQueue = queue.isCurrent();
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructorEndsTheRunningWorkAndDropsTheRest) {
    std::atomic<int> done{0};
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    auto queuedReference = std::make_shared<int>(0);
    std::thread releaser;
    {
        SerialQueue queue("test.queue");
        queue.async([&] {
            started = true;
            while (!release)
                std::this_thread::yield();
            ++done;
        });
        for (int i = 0; i < 10; ++i)
            queue.async([&, queuedReference] { ++done; });
        while (!started)
            std::this_thread::yield();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    releaser.join();
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(queuedReference.use_count(), 1); // the dropped work was released
}
