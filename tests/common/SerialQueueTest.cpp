#include "common/SerialQueue.h"

#include <atomic>
#include <gtest/gtest.h>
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

TEST(SerialQueue, DestructorFinishesQueuedWork) {
    std::atomic<int> done{0};
    {
        SerialQueue queue("test.queue");
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 10);
}
