#pragma once

#include "common/Error.h"
#include "shell/logging/LogFileManager.h"
#include "shell/logging/LoggingOptions.h"
#include "shell/logging/PKDebugLogFormatter.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

namespace plovik {

// The debug log file logger: one line per message, formatted by PKDebugLogFormatter, in files
// that roll when they reach the largest size or the rolling period. Old files are deleted
// after each roll. Lines are written straight to the file, so a message is on disk once
// log() returns.
class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Creates the folder and the first file; null, with the error filled, when either fails.
    static std::shared_ptr<RollingFileSink> open(std::shared_ptr<const LogFileManager> files,
                                                 std::shared_ptr<PKDebugLogFormatter> formatter,
                                                 WallClock clock, Error* error = nullptr);
    ~RollingFileSink() override;

    RollingFileSink(const RollingFileSink&) = delete;
    RollingFileSink& operator=(const RollingFileSink&) = delete;

    std::filesystem::path currentLogFilePath();

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    RollingFileSink(std::shared_ptr<const LogFileManager> files,
                    std::shared_ptr<PKDebugLogFormatter> formatter, WallClock clock);

    bool beginNewFile(Error* error);
    void closeFile();
    bool isDue(std::chrono::system_clock::time_point now) const;
    void writeLine(const std::string& line);
    void reportFailure(const QString& description);

    std::shared_ptr<const LogFileManager> files_;
    std::shared_ptr<PKDebugLogFormatter> formatter_;
    WallClock clock_;
    int descriptor_ = -1;
    std::filesystem::path path_;
    std::chrono::system_clock::time_point createdAt_;
    std::int64_t size_ = 0;
    bool failing_ = false; // a failure is reported once, not once per message
};

} // namespace plovik
