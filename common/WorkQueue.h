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
// were queued, at most width of them at once, and may end in any order. A worker is started when
// work finds none free, up to width of them, so a queue that never has more than one item at a time
// has one thread.
class WorkQueue {
public:
    WorkQueue(std::string label, std::size_t width);
    ~WorkQueue(); // drops the work not started yet, then joins the workers

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    const std::string& label() const { return label_; }
    std::size_t width() const { return width_; }
    // The workers started so far, and those of them waiting for work.
    std::size_t workersStarted() const;
    std::size_t workersWaiting() const;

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
    void startWorkerIfNoneFree(); // with mutex_ held

    std::string label_;
    std::string threadName_;
    std::size_t width_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> work_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0; // workers waiting for work
    bool markRunning_ = false;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace plovik
