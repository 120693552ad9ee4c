/*
 * Runs each piece of work on a thread of its own, reusing threads that wait idle after earlier
 * work. start() hands work to an idle thread through queued_ or creates a thread; run() loops
 * until its wait brings no work and marks its Worker ended, and a later start() or waitForAll()
 * joins it. mutex_ guards the counters, the queue and the list, and is let go while work or the
 * work-ended call runs.
 */
#include "DownloadThreadPool.h"

#include <utility>
#include <vector>

namespace plovik {

DownloadThreadPool::~DownloadThreadPool() {
    waitForAll();
}

DownloadThreadPool& DownloadThreadPool::shared() {
    static DownloadThreadPool pool;
    return pool;
}

void DownloadThreadPool::start(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    joinEnded(lock);
    // Counts queued work as well as work under way, so zero also means an empty queue.
    ++running_;
    // A notified thread stays in idle_ until it wakes, so queued work is set against it: with two
    // idle and one queued, 1 < 2 queues this work; the next finds 2 < 2 false and gets a new
    // thread.
    if (static_cast<int>(queued_.size()) < idle_) {
        queued_.push_back(std::move(work));
        lock.unlock();
        workQueued_.notify_one();
        return;
    }
    Worker& worker = workers_.emplace_back();
    worker.thread =
        std::thread([this, self = &worker, work = std::move(work)]() mutable { run(self, std::move(work)); });
}

void DownloadThreadPool::run(Worker* self, std::function<void()> work) {
    for (;;) {
        work();
        work = nullptr; // what the work holds is released before the thread waits
        std::unique_lock lock(mutex_);
        --running_;
        workEnded_.notify_all();
        if (workEndedCall_) {
            std::function<void()> call = workEndedCall_;
            ++callsUnderway_;
            lock.unlock();
            call();
            call = nullptr; // what it holds goes before the waiter may let go of it
            lock.lock();
            if (--callsUnderway_ == 0)
                callsEnded_.notify_all();
        }
        ++idle_;
        // A wait that times out tests the queue once more under the lock, so work queued for this
        // thread at the last moment is still taken.
        const bool got =
            workQueued_.wait_for(lock, idleLifetime_, [this] { return ending_ || !queued_.empty(); });
        --idle_;
        if (!got || queued_.empty()) {
            self->ended = true;
            return;
        }
        work = std::move(queued_.front());
        queued_.pop_front();
    }
}

// Joins the threads that have ended; with the lock held, which is let go around the joins.
void DownloadThreadPool::joinEnded(std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> ended;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->ended) {
            ended.push_back(std::move(it->thread));
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty())
        return;
    lock.unlock();
    for (std::thread& thread : ended)
        thread.join();
    lock.lock();
}

// Must not be called from a pool thread: work would wait for its own count in running_ to drop,
// and the work-ended call for its own thread to be joined.
void DownloadThreadPool::waitForAll() {
    std::unique_lock lock(mutex_);
    workEnded_.wait(lock, [this] { return running_ == 0; });
    ending_ = true;
    workQueued_.notify_all();
    // Swapping a std::list leaves its elements in place, so each thread's self pointer stays valid
    // until the join.
    std::list<Worker> all;
    all.swap(workers_);
    lock.unlock();
    for (Worker& worker : all)
        if (worker.thread.joinable())
            worker.thread.join();
    lock.lock();
    ending_ = false;
}

// Must not be called from within the work-ended call, which would wait for its own end.
std::function<void()> DownloadThreadPool::exchangeWorkEndedCall(std::function<void()> call) {
    std::unique_lock lock(mutex_);
    // A call begun with the one replaced may use what its waiter lets go of once this returns.
    callsEnded_.wait(lock, [this] { return callsUnderway_ == 0; });
    return std::exchange(workEndedCall_, std::move(call));
}

int DownloadThreadPool::activeCount() {
    std::lock_guard lock(mutex_);
    return running_;
}

int DownloadThreadPool::threadCount() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const Worker& worker : workers_)
        count += worker.ended ? 0 : 1;
    return count;
}

} // namespace plovik
