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
    : clock_(std::move(clock)), barrier_(std::make_shared<FlushBarrierSink>()), sinks_(std::move(sinks)),
      lowestLevel_(lowestLevelTaken(sinks_)) {
    for (const log::Level level :
         {log::Level::Error, log::Level::Warning, log::Level::Info, log::Level::Debug, log::Level::Verbose}) {
        if (lowestLevel_ != spdlog::level::off && spdlogLevel(level) >= lowestLevel_)
            levelsTaken_ |= static_cast<int>(level);
    }
    sinks_.push_back(barrier_);
}

AsyncLogDelivery::~AsyncLogDelivery() {
    if (!started_.load(std::memory_order_acquire))
        return;
    waitUntilWritten();
    // The logging thread ends first (the pool joins it), so the logger goes with this thread's
    // reference: the logging thread's own ones, held by the messages it has taken, drop inside
    // libspdlog, where ThreadSanitizer does not see the count that orders them before the delete.
    threadPool_.reset();
    logger_.reset();
}

spdlog::async_logger& AsyncLogDelivery::startedLogger() {
    std::call_once(startOnce_, [this] {
        threadPool_ =
            std::make_shared<spdlog::details::thread_pool>(kQueueLength, 1, [] { onLoggingThread = true; });
        logger_ = std::make_shared<spdlog::async_logger>("plovik", sinks_.begin(), sinks_.end(), threadPool_,
                                                         spdlog::async_overflow_policy::block);
        logger_->set_level(static_cast<spdlog::level::level_enum>(lowestLevel_));
        logger_->flush_on(spdlog::level::off);
        started_.store(true, std::memory_order_release);
    });
    return *logger_;
}

bool AsyncLogDelivery::takes(log::Level level) const {
    return (levelsTaken_ & static_cast<int>(level)) != 0;
}

int AsyncLogDelivery::levelsTaken() const {
    return levelsTaken_;
}

void AsyncLogDelivery::deliver(log::Level level, const char* file, const char* function, int line,
                               std::string_view text) {
    if (!takes(level))
        return;
    startedLogger().log(clock_(), spdlog::source_loc{file, line, function}, spdlogLevel(level), text);
    if (level == log::Level::Error)
        waitUntilWritten();
}

void AsyncLogDelivery::waitUntilWritten() {
    if (onLoggingThread || !started_.load(std::memory_order_acquire))
        return;
    const std::uint64_t ticket = barrier_->takeTicket();
    logger_->flush();
    barrier_->waitForFlush(ticket);
}

} // namespace plovik
