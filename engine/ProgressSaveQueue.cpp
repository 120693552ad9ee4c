#include "engine/ProgressSaveQueue.h"

namespace plovik {

ProgressSaveQueue& ProgressSaveQueue::shared() {
    static ProgressSaveQueue* const queue = new ProgressSaveQueue();
    return *queue;
}

void ProgressSaveQueue::async(std::function<void()> save) {
    queue_.async(std::move(save));
}

void ProgressSaveQueue::waitForPending() {
    queue_.drain();
}

} // namespace plovik
