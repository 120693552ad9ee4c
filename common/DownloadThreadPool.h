#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace plovik {

// Gives every started download a thread for the whole transfer. Unbounded: a paused download
// keeps its thread. A thread whose download has ended waits a few seconds for the next one
// before it ends, so that a list of small files does not make a thread per file. waitForAll()
// and the destructor wait for every download and end the waiting threads.
class DownloadThreadPool {
public:
    // idleLifetime: how long a thread waits for the next download before it ends.
    explicit DownloadThreadPool(std::chrono::milliseconds idleLifetime = std::chrono::seconds(3))
        : idleLifetime_(idleLifetime) {}
    ~DownloadThreadPool();

    DownloadThreadPool(const DownloadThreadPool&) = delete;
    DownloadThreadPool& operator=(const DownloadThreadPool&) = delete;

    // The process-wide pool.
    static DownloadThreadPool& shared();

    void start(std::function<void()> work);
    void waitForAll();
    // The downloads whose work has not ended.
    int activeCount();
    // The threads that have not ended (busy or waiting for work).
    int threadCount();
    // Called on the pool's thread, without the pool's lock, each time a work has ended and left
    // activeCount(): it wakes a thread that waits for the pool while it turns an event loop. It
    // must not block. Answers the call it replaces, which the waiter puts back when it is done;
    // waits for calls under way to return first, so that none of the replaced one comes after it
    // (not to be called from within the call).
    std::function<void()> exchangeWorkEndedCall(std::function<void()> call);

private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void run(Worker* self, std::function<void()> work);
    void joinEnded(std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds idleLifetime_;
    std::mutex mutex_;
    std::condition_variable workQueued_;
    std::condition_variable workEnded_;
    std::deque<std::function<void()>> queued_; // each taken by one of the idle threads
    std::list<Worker> workers_;
    int running_ = 0; // works started and not ended, queued ones included
    int idle_ = 0;    // threads waiting for work
    std::function<void()> workEndedCall_;
    int callsUnderway_ = 0; // of workEndedCall_, made without the lock
    std::condition_variable callsEnded_;
    bool ending_ = false;
};

} // namespace plovik
