/*
 * Recycles libcurl multi handles between transfers: take prefers a kept one and otherwise makes
 * one, and giveBack keeps it while there is room.
 */
#include "engine/MultiHandlePool.h"

namespace plovik {

MultiHandlePool& MultiHandlePool::shared() {
    // This instance is never deleted, so its destructor does not run; closeAll is what frees its
    // kept handles.
    static auto* pool = new MultiHandlePool();
    return *pool;
}

MultiHandlePool::~MultiHandlePool() {
    closeAll();
}

CURLM* MultiHandlePool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            CURLM* multi = kept_.back();
            kept_.pop_back();
            return multi;
        }
    }
    CURLM* multi = curl_multi_init();
    // Turns HTTP/2 multiplexing off; a recycled handle still has this setting.
    if (multi)
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    return multi;
}

void MultiHandlePool::giveBack(CURLM* multi) {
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

void MultiHandlePool::closeAll() {
    std::vector<CURLM*> closing;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the pool under the lock, so the slower cleanup runs without blocking
        // other threads.
        closing.swap(kept_);
    }
    for (CURLM* multi : closing)
        curl_multi_cleanup(multi);
}

std::size_t MultiHandlePool::keptCount() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

} // namespace plovik
