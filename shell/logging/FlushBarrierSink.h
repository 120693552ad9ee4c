#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <spdlog/sinks/sink.h>

namespace plovik {

// The last sink of the asynchronous logger. It takes no messages; it counts the flushes the
// logging thread has carried out, so that a caller can wait until everything it queued before
// its own flush request has been written:
//   ticket = takeTicket(); <post the flush>; waitForFlush(ticket);
class FlushBarrierSink final : public spdlog::sinks::sink {
public:
    FlushBarrierSink();

    std::uint64_t takeTicket();
    // Returns once more flushes than the ticket's number have run. Every flush is posted after
    // its ticket is taken, so the caller's own flush, or one posted after it, has run by then.
    void waitForFlush(std::uint64_t ticket);

    void log(const spdlog::details::log_msg&) override {}
    void flush() override;
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::mutex mutex_;
    std::condition_variable flushed_;
    std::uint64_t ticketsTaken_ = 0;
    std::uint64_t flushesDone_ = 0;
};

} // namespace plovik
