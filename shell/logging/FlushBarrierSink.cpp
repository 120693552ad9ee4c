/*
 * Matches each flush request to a completed flush through two counters under one mutex.
 */
#include "FlushBarrierSink.h"

namespace plovik {

FlushBarrierSink::FlushBarrierSink() {
    set_level(spdlog::level::off);
}

std::uint64_t FlushBarrierSink::takeTicket() {
    std::lock_guard lock(mutex_);
    return ticketsTaken_++;
}

void FlushBarrierSink::waitForFlush(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    // Strictly greater because tickets start at 0: ticket 0 needs one finished flush, ticket 2
    // needs three.
    flushed_.wait(lock, [&] { return flushesDone_ > ticket; });
}

void FlushBarrierSink::flush() {
    {
        std::lock_guard lock(mutex_);
        ++flushesDone_;
    }
    flushed_.notify_all();
}

} // namespace plovik
