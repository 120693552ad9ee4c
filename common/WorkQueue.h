#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plovik {

// A labelled FIFO of work run on a few worker threads of its own: items start in the order they
// were queued, at most width of them at once, and may end in any order.
class WorkQueue {
public:
    WorkQueue(std::string label, std::size_t width);
    ~WorkQueue(); // drops the work not started yet, then joins the workers

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    const std::string& label() const { return label_; }
    std::size_t width() const { return workers_.size(); }

    void async(std::function<void()> work);
    // Queues work that starts only once everything queued before it has ended (a mark to wait
    // for); the work queued after it waits for it in turn.
    void afterQueued(std::function<void()> work);
    // True on one of the queue's workers.
    bool isCurrent() const;

private:
    struct Item {
        std::function<void()> work;
        bool waitsForEarlier = false;
    };
    void run();
    bool canTakeNext() const;

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> work_;
    std::size_t running_ = 0;
    bool markRunning_ = false;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace plovik
