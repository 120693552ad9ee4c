#pragma once

#include "shell/logging/LoggingOptions.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plovik::test {

// A clock the test sets and advances; copies of wallClock() follow it.
class FakeClock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start);
    WallClock wallClock() const;
    void advance(std::chrono::system_clock::duration by);
    std::chrono::system_clock::time_point now() const;

private:
    struct Shared {
        std::mutex mutex;
        std::chrono::system_clock::time_point now;
    };
    std::shared_ptr<Shared> shared_;
};

// Stands in for syslog(3) and keeps what reached it.
class RecordingSystemLog {
public:
    SystemLogWriter writer() const;
    std::vector<std::pair<int, std::string>> lines() const;
    bool contains(const std::string& text) const;

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<std::pair<int, std::string>> lines;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Today at the given local time of day.
std::chrono::system_clock::time_point localTimeToday(int hour, int minute, int second, int millisecond);

std::string readFile(const std::filesystem::path& path);
std::vector<std::string> readLines(const std::filesystem::path& path);
// The names of the regular files in a folder, sorted.
std::vector<std::string> fileNamesIn(const std::filesystem::path& folder);

} // namespace plovik::test
