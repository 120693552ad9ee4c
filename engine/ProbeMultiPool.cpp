/*
 * Keeps idle multi handles in a stack under a mutex: take() pops one or makes it, giveBack()
 * pushes it or cleans it up when the stack is full. The curl calls run outside the lock, so
 * closing connections holds up no other thread.
 */
#include "engine/ProbeMultiPool.h"

namespace plovik {

ProbeMultiPool& ProbeMultiPool::shared() {
    static auto* pool = new ProbeMultiPool();
    return *pool;
}

ProbeMultiPool::~ProbeMultiPool() {
    closeAll();
}

CURLM* ProbeMultiPool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            CURLM* multi = kept_.back();
            kept_.pop_back();
            return multi;
        }
    }
    CURLM* multi = curl_multi_init();
    // Turns off multiplexing, so transfers running together do not share one HTTP/2 connection.
    if (multi)
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    return multi;
}

void ProbeMultiPool::giveBack(CURLM* multi) {
    if (!multi)
        return;
    {
        std::lock_guard lock(mutex_);
        if (kept_.size() < most) {
            kept_.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

void ProbeMultiPool::closeAll() {
    std::vector<CURLM*> closing;
    {
        std::lock_guard lock(mutex_);
        // The swap leaves an empty pool that can go on being used.
        closing.swap(kept_);
    }
    for (CURLM* multi : closing)
        curl_multi_cleanup(multi);
}

std::size_t ProbeMultiPool::keptCount() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

} // namespace plovik
