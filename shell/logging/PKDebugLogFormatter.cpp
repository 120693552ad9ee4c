/*
 * Turns a message into one line of text: level word, local time, message, then source name and
 * line number. The time part reuses the clock text of the previous call while the second is
 * unchanged, and so writes to members. That is why calls must not overlap, and why
 * didAddToLogger() throws as soon as a second logger is counted.
 */
#include "PKDebugLogFormatter.h"

#include <fmt/format.h>
#include <stdexcept>

namespace plovik {

std::string PKDebugLogFormatter::formatLogMessage(const LogMessage& message) {
    return fmt::format("{} {} | {} in {}:{}", levelWord(message.level), timeOfDay(message.time), message.text,
                       sourceFileName(message.file), message.line);
}

void PKDebugLogFormatter::didAddToLogger(const spdlog::sinks::sink&) {
    ++loggerCount_;
    if (loggerCount_ >= 2)
        throw std::logic_error("This logger isn't thread-safe");
}

void PKDebugLogFormatter::willRemoveFromLogger(const spdlog::sinks::sink&) {
    --loggerCount_;
}

std::string_view PKDebugLogFormatter::levelWord(int level) {
    switch (level) {
    case 1:
        return "ERRO";
    case 2:
        return "WARN";
    case 4:
        return "INFO";
    case 8:
        return "DBUG";
    default:
        return "VRBS";
    }
}

std::string_view PKDebugLogFormatter::sourceFileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Cuts at the last dot only, so "a.test.cpp" gives "a.test"; a name whose only dot comes
    // first, such as ".cpp", stays whole.
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return name;
}

std::string PKDebugLogFormatter::timeOfDay(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto milliseconds = sinceEpoch - seconds;
    // The cast rounds towards zero: -1500 ms splits into -1 s and -500 ms, which becomes -2 s and
    // 500 ms here.
    if (milliseconds.count() < 0) { // before 1970: keep the milliseconds within the second
        seconds -= std::chrono::seconds(1);
        milliseconds += std::chrono::seconds(1);
    }
    const auto second = static_cast<std::time_t>(seconds.count());
    if (second != cachedSecond_) {
        std::tm local{};
        localtime_r(&second, &local);
        std::strftime(cachedClock_, sizeof cachedClock_, "%H:%M:%S", &local);
        cachedSecond_ = second;
    }
    return fmt::format("{}:{:03}", cachedClock_, milliseconds.count());
}

} // namespace plovik
