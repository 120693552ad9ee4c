#include "common/WorkQueue.h"

#include <algorithm>
#include <pthread.h>

namespace plovik {

namespace {

thread_local const WorkQueue* currentQueue = nullptr;

} // namespace

WorkQueue::WorkQueue(std::string label, std::size_t width)
    : label_(std::move(label)),
      // Thread names are limited to 15 characters; the label's tail is the telling part.
      threadName_(label_.size() > 15 ? label_.substr(label_.size() - 15) : label_),
      width_(std::max<std::size_t>(width, 1)) {
    workers_.reserve(width_);
}

WorkQueue::~WorkQueue() {
    // Work not started yet may use objects that are gone by now (a queue that lives as long as the
    // process ends after main): it is dropped, and released here, after the joins.
    std::deque<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(work_);
    }
    wake_.notify_all();
    // No worker starts now: work queued from here on finds the queue stopping.
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
}

// Every item queued beyond the workers waiting for one takes a new worker while there is room.
void WorkQueue::startWorkerIfNoneFree() {
    if (stopping_ || workers_.size() >= width_ || work_.size() <= waiting_)
        return;
    workers_.emplace_back([this] { run(); });
    pthread_setname_np(workers_.back().native_handle(), threadName_.c_str());
}

void WorkQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back({std::move(work), false});
        startWorkerIfNoneFree();
    }
    wake_.notify_one();
}

void WorkQueue::afterQueued(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back({std::move(work), true});
        startWorkerIfNoneFree();
    }
    wake_.notify_one();
}

std::size_t WorkQueue::workersStarted() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

std::size_t WorkQueue::workersWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool WorkQueue::isCurrent() const {
    return currentQueue == this;
}

// Nothing starts beside a running mark, and a mark starts only on an idle queue.
bool WorkQueue::canTakeNext() const {
    if (work_.empty() || markRunning_)
        return false;
    return !work_.front().waitsForEarlier || running_ == 0;
}

void WorkQueue::run() {
    currentQueue = this;
    for (;;) {
        Item next;
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            wake_.wait(lock, [this] { return stopping_ || canTakeNext(); });
            --waiting_;
            if (stopping_)
                return;
            next = std::move(work_.front());
            work_.pop_front();
            ++running_;
            markRunning_ = next.waitsForEarlier;
        }
        next.work();
        bool freesOthers = false;
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (next.waitsForEarlier)
                markRunning_ = false;
            // Only the end of a mark, or of the last item before one, lets waiting work start: the
            // end of any other item wakes no idle worker (each would find nothing to take).
            freesOthers = next.waitsForEarlier || (running_ == 0 && canTakeNext());
        }
        if (freesOthers)
            wake_.notify_all();
    }
}

} // namespace plovik
