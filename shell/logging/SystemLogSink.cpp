/*
 * Turns spdlog messages into one-line system log entries and hands them to a writer function,
 * which is syslog(3) when it comes from systemLogWriter().
 */
#include "SystemLogSink.h"

#include <cerrno>
#include <fmt/format.h>
#include <string_view>

namespace plovik {

namespace {

// "src/app/Main.cpp" gives "Main.cpp"; a null path gives an empty name. The view points into the
// caller's text.
std::string_view lastPathComponent(const char* path) {
    const std::string_view text = path ? path : "";
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

} // namespace

SystemLogSink::SystemLogSink(SystemLogWriter writer) : writer_(std::move(writer)) {
    set_level(spdlog::level::warn);
}

SystemLogWriter SystemLogSink::systemLogWriter(int openlogOptions) {
    // program_invocation_short_name lives as long as the process, as openlog() needs.
    ::openlog(program_invocation_short_name, openlogOptions, LOG_USER);
    // The fixed "%s" keeps percent signs in a message from being read as conversions.
    return [](int priority, const std::string& line) { ::syslog(priority, "%s", line.c_str()); };
}

void SystemLogSink::sink_it_(const spdlog::details::log_msg& message) {
    // The sink's level already holds back anything below a warning, so whatever is no error here
    // is a warning. Critical messages count as errors.
    const bool isError = message.level >= spdlog::level::err;
    writer_(isError ? LOG_ERR : LOG_WARNING,
            fmt::format("{} {} ({}:{})", isError ? "ERRO" : "WARN",
                        std::string_view(message.payload.data(), message.payload.size()),
                        lastPathComponent(message.source.filename), message.source.line));
}

} // namespace plovik
