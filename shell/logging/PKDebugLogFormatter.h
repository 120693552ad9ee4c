#pragma once

#include "shell/logging/LogMessage.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace spdlog::sinks {
class sink;
}

namespace plovik {

// Formats the lines of the debug log files:
//   INFO 09:05:07:042 | Logging has initialized in PKLogging:40
// The time formatting keeps state between calls, so one formatter may serve one logger only.
class PKDebugLogFormatter {
public:
    std::string formatLogMessage(const LogMessage& message);

    // Counts the loggers using this formatter; a second one is a programming error
    // (std::logic_error "This logger isn't thread-safe").
    void didAddToLogger(const spdlog::sinks::sink& logger);
    void willRemoveFromLogger(const spdlog::sinks::sink& logger);
    std::int32_t loggerCount() const { return loggerCount_; }

    // "ERRO", "WARN", "INFO", "DBUG" for 1, 2, 4, 8; "VRBS" for anything else.
    static std::string_view levelWord(int level);
    // The last component of a source path without its extension: "/src/PKLogging.cpp" -> "PKLogging".
    static std::string_view sourceFileName(std::string_view path);

private:
    // "HH:mm:ss:SSS" in local time.
    std::string timeOfDay(std::chrono::system_clock::time_point time);

    std::int32_t loggerCount_ = 0;
    // The local time of the last second formatted; messages come many to a second.
    std::time_t cachedSecond_ = -1;
    char cachedClock_[16] = {};
};

} // namespace plovik
