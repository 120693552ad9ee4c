#include "common/WorkQueue.h"

#include <algorithm>
#include <pthread.h>

namespace plovik {

WorkQueue::WorkQueue(std::string label, std::size_t width) : label_(std::move(label)) {
    // Thread names are limited to 15 characters; the label's tail is the telling part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    for (std::size_t index = 0; index < std::max<std::size_t>(width, 1); ++index) {
        workers_.emplace_back([this] { run(); });
        pthread_setname_np(workers_.back().native_handle(), name.c_str());
    }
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
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
}

void WorkQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back({std::move(work), false});
    }
    wake_.notify_one();
}

void WorkQueue::afterQueued(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back({std::move(work), true});
    }
    wake_.notify_one();
}

bool WorkQueue::isCurrent() const {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(),
                       [self](const std::thread& worker) { return worker.get_id() == self; });
}

// Nothing starts beside a running mark, and a mark starts only on an idle queue.
bool WorkQueue::canTakeNext() const {
    if (work_.empty() || markRunning_)
        return false;
    return !work_.front().waitsForEarlier || running_ == 0;
}

void WorkQueue::run() {
    for (;;) {
        Item next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || canTakeNext(); });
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
