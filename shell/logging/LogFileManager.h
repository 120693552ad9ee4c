#pragma once

#include "common/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plovik {

// The folder of the debug log files: how they are named, created, listed and cleaned up.
// Files are named "<prefix> yyyy-MM-dd HH-mm.log" after their creation time in UTC; a second
// file begun within the same minute gets " 2" before ".log", a third " 3", and so on.
class LogFileManager {
public:
    struct Settings {
        std::int64_t maximumFileSize = 1'048'576;
        std::chrono::seconds rollingPeriod{86'400};
        int maximumNumberOfLogFiles = 5;
        std::int64_t logFilesDiskQuota = 20'971'520;
    };

    LogFileManager(std::filesystem::path logsDirectory, std::string fileNamePrefix);
    LogFileManager(std::filesystem::path logsDirectory, std::string fileNamePrefix, Settings settings);

    // $XDG_STATE_HOME/plovik/Logs; ~/.local/state/plovik/Logs without it; the temporary folder
    // stands in for the state folder when there is no home either.
    static std::filesystem::path defaultLogsDirectory();

    const std::filesystem::path& logsDirectory() const { return logsDirectory_; }
    const Settings& settings() const { return settings_; }

    std::string fileName(std::chrono::system_clock::time_point creationTime, int sequence = 1) const;

    bool createLogsDirectory(Error* error = nullptr) const;
    // Creates a log file that did not exist before and opens it for appending; returns its
    // descriptor (the caller closes it), or -1 on failure.
    int createNewLogFile(std::chrono::system_clock::time_point creationTime, std::filesystem::path* path,
                         Error* error = nullptr) const;

    // The log files of this folder, newest first.
    std::vector<std::filesystem::path> sortedLogFilePaths() const;
    // Deletes the oldest files beyond the count limit and the disk quota; never the current one.
    void deleteOldLogFiles(const std::filesystem::path& current) const;

private:
    std::filesystem::path logsDirectory_;
    std::string fileNamePrefix_;
    Settings settings_;
};

} // namespace plovik
