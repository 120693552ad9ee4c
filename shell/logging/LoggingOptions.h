#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace plovik {

// The time messages are stamped with and log files are named and rolled by.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Hands one line to the system log with a syslog(3) priority (LOG_ERR, LOG_WARNING).
using SystemLogWriter = std::function<void(int priority, const std::string& line)>;

// What PKLogging talks to; empty members mean the real system log and the system clock.
struct LoggingOptions {
    SystemLogWriter systemLogWriter;
    WallClock clock;
};

} // namespace plovik
