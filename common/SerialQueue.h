#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plovik {

// A labelled FIFO of work items run one after another on one worker thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue(); // drops the work not started yet, then joins the worker

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> work);
    // Runs work on the queue and waits for it. Called from the queue's own thread it runs at once,
    // where waiting would deadlock.
    void sync(const std::function<void()>& work);

    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }
    // Waits until everything queued so far has run.
    void drain();

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace plovik
