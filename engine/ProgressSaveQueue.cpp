/*
 * Hands saves to one serial queue, made under the mutex by the first of them.
 */
#include "engine/ProgressSaveQueue.h"

namespace plovik {

ProgressSaveQueue& ProgressSaveQueue::shared() {
    static ProgressSaveQueue* const queue = new ProgressSaveQueue();
    return *queue;
}

void ProgressSaveQueue::async(std::function<void()> save) {
    std::lock_guard lock(mutex_);
    if (!queue_)
        queue_ = std::make_unique<SerialQueue>("progress saves");
    queue_->async(std::move(save));
}

void ProgressSaveQueue::waitForPending() {
    // Only the pointer is read under the lock; draining outside it lets other threads ask for
    // saves meanwhile.
    SerialQueue* queue = nullptr;
    {
        std::lock_guard lock(mutex_);
        queue = queue_.get();
    }
    if (queue) // never destroyed once made
        queue->drain();
}

} // namespace plovik
