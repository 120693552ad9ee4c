#pragma once

#include "shell/logging/LoggingOptions.h"

#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <syslog.h>

namespace plovik {

// The system-log logger: takes errors (LOG_ERR) and warnings (LOG_WARNING) only, as lines
// "WARN <text> (<file>:<line>)".
class SystemLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit SystemLogSink(SystemLogWriter writer);

    // Writes through syslog(3), opened with the process name and the facility LOG_USER.
    static SystemLogWriter systemLogWriter(int openlogOptions = LOG_PID);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    SystemLogWriter writer_;
};

} // namespace plovik
