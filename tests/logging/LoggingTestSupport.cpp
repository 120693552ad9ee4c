#include "LoggingTestSupport.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

namespace plovik::test {

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : shared_(std::make_shared<Shared>()) {
    shared_->now = start;
}

WallClock FakeClock::wallClock() const {
    return [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        return shared->now;
    };
}

void FakeClock::advance(std::chrono::system_clock::duration by) {
    std::lock_guard lock(shared_->mutex);
    shared_->now += by;
}

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->now;
}

SystemLogWriter RecordingSystemLog::writer() const {
    return [shared = shared_](int priority, const std::string& line) {
        std::lock_guard lock(shared->mutex);
        shared->lines.emplace_back(priority, line);
    };
}

std::vector<std::pair<int, std::string>> RecordingSystemLog::lines() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

bool RecordingSystemLog::contains(const std::string& text) const {
    std::lock_guard lock(shared_->mutex);
    return std::any_of(shared_->lines.begin(), shared_->lines.end(),
                       [&](const auto& line) { return line.second.find(text) != std::string::npos; });
}

std::chrono::system_clock::time_point localTimeToday(int hour, int minute, int second, int millisecond) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(millisecond);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream content(readFile(path));
    for (std::string line; std::getline(content, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> fileNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace plovik::test
