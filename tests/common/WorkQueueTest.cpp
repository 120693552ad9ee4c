#include "common/WorkQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace plovik;

namespace {

// Work items that block until the test lets them go, recording the order they started in.
class Gate {
public:
    std::function<void()> item(int id) {
        return [this, id] {
            std::unique_lock lock(mutex_);
            started_.push_back(id);
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    void waitForStarts(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
    }
    std::vector<int> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> started_;
    bool open_ = false;
};

} // namespace

TEST(WorkQueue, StartsInOrderAtMostWidthAtOnce) {
    Gate gate;
    {
        WorkQueue queue("test.work", 3);
        EXPECT_EQ(queue.width(), 3u);
        for (int id = 0; id < 5; ++id)
            queue.async(gate.item(id));
        gate.waitForStarts(3);
        // The first three run together; the other two wait for a free worker.
        const std::vector<int> first = gate.started();
        EXPECT_EQ(std::set<int>(first.begin(), first.end()), (std::set<int>{0, 1, 2}));
        gate.open();
        gate.waitForStarts(5);
    }
    // The last two were taken in order, but two workers may note them either way round.
    const std::vector<int> started = gate.started();
    ASSERT_EQ(started.size(), 5u);
    EXPECT_EQ(std::set<int>(started.begin() + 3, started.end()), (std::set<int>{3, 4}));
}

TEST(WorkQueue, AMarkStartsAfterEverythingBeforeItHasEndedAndHoldsBackWhatFollows) {
    Gate gate;
    WorkQueue queue("test.work", 4);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    const auto note = [&](const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    };
    queue.async(gate.item(0));
    queue.async(gate.item(1));
    queue.afterQueued([&] { note(queue.isCurrent() ? "mark" : "mark elsewhere"); });
    queue.async([&] { note("after"); });
    gate.waitForStarts(2);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(events.empty()); // two workers are free, yet nothing passed the mark
    }
    gate.open();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return events.size() == 2; });
    EXPECT_EQ(events, (std::vector<std::string>{"mark", "after"}));
    EXPECT_FALSE(queue.isCurrent());
}

// Workers start as work finds none free, never more than the work asks for: a run that readies
// one download at a time pays for one thread, however wide its queue.
TEST(WorkQueue, StartsAWorkerOnlyWhenNoneIsFree) {
    WorkQueue queue("test.work", 4);
    EXPECT_EQ(queue.workersStarted(), 0u);
    for (int item = 0; item < 3; ++item) {
        std::atomic<bool> ended = false;
        queue.async([&] { ended = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(ended && queue.workersWaiting() == queue.workersStarted()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ended);
        EXPECT_EQ(queue.workersStarted(), 1u) << "item " << item;
    }

    Gate gate;
    for (int id = 0; id < 3; ++id)
        queue.async(gate.item(id));
    gate.waitForStarts(3);
    EXPECT_EQ(queue.workersStarted(), 3u);
    gate.open();
}
