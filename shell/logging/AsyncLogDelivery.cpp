#include "AsyncLogDelivery.h"

#include "shell/logging/FlushBarrierSink.h"
#include "shell/logging/SpdlogLevels.h"

#include <algorithm>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

namespace plovik {

namespace {

// Enough for bursts of debug tracing; when it is full, log calls wait rather than drop messages.
constexpr std::size_t kQueueLength = 1024;

thread_local bool onLoggingThread = false;

spdlog::level::level_enum lowestLevelTaken(const std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks) {
    spdlog::level::level_enum lowest = spdlog::level::off;
    for (const auto& sink : sinks)
        lowest = std::min(lowest, sink->level());
    return lowest;
}

} // namespace

AsyncLogDelivery::AsyncLogDelivery(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks, WallClock clock)
    : clock_(std::move(clock)), barrier_(std::make_shared<FlushBarrierSink>()),
      threadPool_(
          std::make_shared<spdlog::details::thread_pool>(kQueueLength, 1, [] { onLoggingThread = true; })) {
    const spdlog::level::level_enum level = lowestLevelTaken(sinks);
    sinks.push_back(barrier_);
    logger_ = std::make_shared<spdlog::async_logger>("plovik", sinks.begin(), sinks.end(), threadPool_,
                                                     spdlog::async_overflow_policy::block);
    logger_->set_level(level);
    logger_->flush_on(spdlog::level::off);
}

AsyncLogDelivery::~AsyncLogDelivery() {
    waitUntilWritten();
    // The logging thread ends first (the pool joins it), so the logger goes with this thread's
    // reference: the logging thread's own ones, held by the messages it has taken, drop inside
    // libspdlog, where ThreadSanitizer does not see the count that orders them before the delete.
    threadPool_.reset();
    logger_.reset();
}

bool AsyncLogDelivery::takes(log::Level level) const {
    return logger_->should_log(spdlogLevel(level));
}

int AsyncLogDelivery::levelsTaken() const {
    int levels = 0;
    for (const log::Level level :
         {log::Level::Error, log::Level::Warning, log::Level::Info, log::Level::Debug, log::Level::Verbose}) {
        if (takes(level))
            levels |= static_cast<int>(level);
    }
    return levels;
}

void AsyncLogDelivery::deliver(log::Level level, const char* file, const char* function, int line,
                               std::string_view text) {
    if (!takes(level))
        return;
    logger_->log(clock_(), spdlog::source_loc{file, line, function}, spdlogLevel(level), text);
    if (level == log::Level::Error)
        waitUntilWritten();
}

void AsyncLogDelivery::waitUntilWritten() {
    if (onLoggingThread)
        return;
    const std::uint64_t ticket = barrier_->takeTicket();
    logger_->flush();
    barrier_->waitForFlush(ticket);
}

} // namespace plovik
