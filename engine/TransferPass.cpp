#include "engine/TransferPass.h"

#include <algorithm>
#include <chrono>
#include <sched.h>
#include <thread>
#include <utility>

namespace plovik {

std::size_t TransferPass::threadsFor(std::size_t connections, std::size_t cores) {
    return std::clamp<std::size_t>(std::min({connections, cores, maxThreads}), 1, maxThreads);
}

std::size_t TransferPass::usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        return std::max(CPU_COUNT(&allowed), 1);
    return std::max(std::thread::hardware_concurrency(), 1U);
}

TransferPass::TransferPass(std::vector<CurlEasyPtr> handles, std::size_t connections, std::size_t threads,
                           std::shared_ptr<ConnectionRateShare> rateShare, Split split, Watch watch,
                           TakenAnswer held)
    : groups_(std::max<std::size_t>(threads, 1)), rateShare_(std::move(rateShare)), split_(std::move(split)),
      watch_(std::move(watch)), held_(std::move(held)) {
    connections = std::max<std::size_t>(connections, 1);
    std::size_t started = 0;
    for (CurlEasyPtr& handle : handles) {
        // A finished range needs no connection; the first driver marks it complete.
        const bool finished = handle->upperBound() != 0 && handle->bytesLeft() <= 0;
        if (finished)
            groups_.front().push_back(std::move(handle));
        else if (started < connections) {
            handle->setCarrier(static_cast<int>(started));
            groups_[started++ % groups_.size()].push_back(std::move(handle));
        } else
            waiting_.push_back(std::move(handle));
    }
    groups_.erase(std::remove_if(groups_.begin() + 1, groups_.end(),
                                 [](const std::vector<CurlEasyPtr>& group) { return group.empty(); }),
                  groups_.end());
}

CurlEasyPtr TransferPass::nextWork(const CurlEasy& ended) {
    CurlEasyPtr next = takeWaiting();
    // A range that ended short is asked for again in the next pass; only a done one frees its
    // connection for part of another. A transfer cut by a split lost its connection with it: the
    // split's connection goes on with that work, and this one ends instead of opening another.
    const bool done = ended.upperBound() != 0 && ended.bytesLeft() <= 0;
    if (!next && done && split_ && !ended.endedAtCut())
        next = split_(ended);
    if (next)
        next->setCarrier(ended.carrier().connection);
    else
        spare_.fetch_add(1, std::memory_order_relaxed);
    return next;
}

CurlEasyPtr TransferPass::takeWaiting() {
    std::lock_guard lock(waitingMutex_);
    if (waiting_.empty())
        return nullptr;
    CurlEasyPtr next = std::move(waiting_.front());
    waiting_.pop_front();
    return next;
}

// Every driver calls this; one of them watches per interval. The rest of a range that the watch
// ended waits for the connection its transfer frees. The cut may end that transfer on another
// thread at once, so the rests are queued before its driver can ask for work.
void TransferPass::watchRanges() {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t last = watchedAt_.load(std::memory_order_relaxed);
    const auto interval = std::chrono::nanoseconds(CurlMulti::watchInterval).count();
    if (now - last < interval || !watchedAt_.compare_exchange_strong(last, now))
        return;
    std::lock_guard lock(waitingMutex_);
    const std::size_t spare = waiting_.empty() ? spare_.load(std::memory_order_relaxed) : 0;
    for (CurlEasyPtr& rest : watch_(spare))
        waiting_.push_back(std::move(rest));
}

void TransferPass::run() {
    const auto writeLock = groups_.size() > 1 ? std::make_shared<std::mutex>() : nullptr;
    // The first thread's group holds the first range, which goes on with a held answer.
    auto drive = [this, writeLock](std::vector<CurlEasyPtr> group, bool first) {
        CurlMulti multi(
            std::move(group), rateShare_, [this](const CurlEasy& ended) { return nextWork(ended); },
            writeLock, first ? std::exchange(held_, TakenAnswer{}) : TakenAnswer{});
        if (watch_)
            multi.setWatch([this] { watchRanges(); });
        multi.downloadAndBlock();
    };
    std::vector<std::thread> helpers;
    for (std::size_t index = 1; index < groups_.size(); ++index)
        helpers.emplace_back(drive, std::move(groups_[index]), false);
    drive(std::move(groups_.front()), true);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace plovik
