#pragma once

#include "common/Log.h"
#include "shell/logging/LoggingOptions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace spdlog {
class async_logger;
namespace details {
class thread_pool;
}
namespace sinks {
class sink;
}
} // namespace spdlog

namespace plovik {

class FlushBarrierSink;

// Hands messages to a set of loggers on a logging thread of its own, in the order they were
// logged. Errors are written before deliver() returns; other messages later. The thread starts
// with the first message a sink takes: a run that logs nothing at its levels never has one.
class AsyncLogDelivery {
public:
    // The sinks in the order they are written to. Levels that no sink takes are dropped at once.
    AsyncLogDelivery(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks, WallClock clock);
    // Writes what is still queued, then stops the logging thread.
    ~AsyncLogDelivery();

    AsyncLogDelivery(const AsyncLogDelivery&) = delete;
    AsyncLogDelivery& operator=(const AsyncLogDelivery&) = delete;

    // Whether some sink takes messages at level.
    bool takes(log::Level level) const;
    // The levels some sink takes, as a mask of log::Level values.
    int levelsTaken() const;
    void deliver(log::Level level, const char* file, const char* function, int line, std::string_view text);
    // Waits until every message delivered so far has been written. On the logging thread itself
    // (a sink that logs) it returns at once, since waiting there could never end.
    void waitUntilWritten();

private:
    // The logger, and the thread it writes on, started by the first call.
    spdlog::async_logger& startedLogger();

    WallClock clock_;
    std::shared_ptr<FlushBarrierSink> barrier_;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks_; // the barrier last
    // spdlog's lowest level of the sinks before the barrier
    int lowestLevel_;
    int levelsTaken_ = 0;
    std::once_flag startOnce_;
    std::atomic<bool> started_{false};
    std::shared_ptr<spdlog::details::thread_pool> threadPool_;
    std::shared_ptr<spdlog::async_logger> logger_;
};

} // namespace plovik
