/*
 * Names log files by creation minute and sequence, and reads both back from the names to put the
 * files in order. Creation tries fileName() with rising sequences until one is free; listing
 * parses what it finds and skips names that do not fit; clean-up walks that list from newest to
 * oldest. Modification times play no part, so a change to the name format must be made in both the
 * writing and the parsing code.
 */
#include "LogFileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <unistd.h>

namespace plovik {

namespace fs = std::filesystem;

namespace {

// Four digits at most, matching the space and four digits parseSequence accepts. With a higher
// limit here alone, the extra files would never be listed or deleted.
constexpr int kMostFilesPerMinute = 9999;
constexpr std::string_view kExtension = ".log";
constexpr std::size_t kTimestampLength = 16; // "yyyy-MM-dd HH-mm"

// Where a log file stands in time: its minute, then its place within the minute.
struct FileAge {
    std::string minute;
    int sequence = 1;
    // Compares members in declaration order, so minute must stay first. Its fixed-width text, year
    // first, sorts the same way as time does.
    auto operator<=>(const FileAge&) const = default;
};

// Checks the shape only, with 'd' standing for any digit: "2024-99-99 99-99" passes, while
// "2024-1-05 09-05" fails on its length.
bool isTimestamp(std::string_view text) {
    static constexpr std::string_view shape = "dddd-dd-dd dd-dd";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// Reads what follows the minute: nothing means 1, " 12" means 12. " 1" is refused because
// fileName() leaves the first sequence unwritten.
std::optional<int> parseSequence(std::string_view text) {
    if (text.empty())
        return 1;
    if (text.size() < 2 || text.size() > 5 || text[0] != ' ')
        return std::nullopt;
    int sequence = 0;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        sequence = sequence * 10 + (c - '0');
    }
    return sequence >= 2 ? std::optional<int>(sequence) : std::nullopt;
}

std::optional<FileAge> ageOfFileName(std::string_view name, std::string_view prefix) {
    // The length test comes first, since it makes the index and the cuts below valid. With the
    // prefix "app" the shortest name accepted has 3 + 1 + 16 + 4 = 24 characters.
    if (name.size() < prefix.size() + 1 + kTimestampLength + kExtension.size() || !name.starts_with(prefix) ||
        name[prefix.size()] != ' ' || !name.ends_with(kExtension))
        return std::nullopt;
    name.remove_prefix(prefix.size() + 1);
    name.remove_suffix(kExtension.size());
    const std::string_view minute = name.substr(0, kTimestampLength);
    if (!isTimestamp(minute))
        return std::nullopt;
    const std::optional<int> sequence = parseSequence(name.substr(kTimestampLength));
    if (!sequence)
        return std::nullopt;
    return FileAge{std::string(minute), *sequence};
}

// A size that cannot be read, as for an empty path, counts as 0, so clean-up goes on without it.
std::int64_t fileSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

QString describe(const fs::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

LogFileManager::LogFileManager(fs::path logsDirectory, std::string fileNamePrefix)
    : LogFileManager(std::move(logsDirectory), std::move(fileNamePrefix), Settings{}) {}

LogFileManager::LogFileManager(fs::path logsDirectory, std::string fileNamePrefix, Settings settings)
    : logsDirectory_(std::move(logsDirectory)), fileNamePrefix_(std::move(fileNamePrefix)),
      settings_(settings) {}

fs::path LogFileManager::defaultLogsDirectory() {
    fs::path state;
    // Only an absolute path is accepted; an empty or relative value falls through to the next
    // choice, so the folder never depends on the working directory.
    if (const char* xdgState = std::getenv("XDG_STATE_HOME"); xdgState && xdgState[0] == '/')
        state = xdgState;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        state = fs::path(home) / ".local/state";
    else
        state = fs::temp_directory_path();
    return state / "plovik" / "Logs";
}

std::string LogFileManager::fileName(std::chrono::system_clock::time_point creationTime, int sequence) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(creationTime);
    std::tm utc{};
    // UTC keeps names in order when local time is set back an hour; local names would repeat that
    // hour.
    gmtime_r(&seconds, &utc);
    char minute[32];
    std::strftime(minute, sizeof minute, "%Y-%m-%d %H-%M", &utc);
    if (sequence <= 1)
        return fmt::format("{} {}{}", fileNamePrefix_, minute, kExtension);
    return fmt::format("{} {} {}{}", fileNamePrefix_, minute, sequence, kExtension);
}

bool LogFileManager::createLogsDirectory(Error* error) const {
    std::error_code failure;
    fs::create_directories(logsDirectory_, failure);
    // Makes sure that the path really is a folder before success is reported.
    if (!failure && !fs::is_directory(logsDirectory_, failure))
        failure = std::make_error_code(std::errc::not_a_directory);
    if (!failure)
        return true;
    setError(error, Error::posix(failure.value(), QStringLiteral("Cannot create the log folder %1: %2")
                                                      .arg(describe(logsDirectory_),
                                                           QString::fromStdString(failure.message()))));
    return false;
}

int LogFileManager::createNewLogFile(std::chrono::system_clock::time_point creationTime, fs::path* path,
                                     Error* error) const {
    for (int sequence = 1; sequence <= kMostFilesPerMinute; ++sequence) {
        const fs::path candidate = logsDirectory_ / fileName(creationTime, sequence);
        // O_EXCL: a file begun in the same minute, by this process or another, is never reused.
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            if (path)
                *path = candidate;
            return descriptor;
        }
        // Only a name already taken leads to the next sequence; another error, such as a missing
        // folder, would fail for each name in turn.
        if (errno != EEXIST) {
            // Saved at once, because building the message may make calls that change errno.
            const int code = errno;
            setError(error, Error::posix(
                                code, QStringLiteral("Cannot create the log file %1: %2")
                                          .arg(describe(candidate), QString::fromUtf8(std::strerror(code)))));
            return -1;
        }
    }
    setError(error, Error::posix(EEXIST, QStringLiteral("Cannot create another log file in %1 this minute")
                                             .arg(describe(logsDirectory_))));
    return -1;
}

std::vector<fs::path> LogFileManager::sortedLogFilePaths() const {
    std::vector<std::pair<FileAge, fs::path>> files;
    std::error_code error;
    // A folder that cannot be opened gives an empty range, and so an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(logsDirectory_, error)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        if (std::optional<FileAge> age = ageOfFileName(entry.path().filename().string(), fileNamePrefix_))
            files.emplace_back(std::move(*age), entry.path());
    }
    // Newest first, with sequences compared as numbers: within one minute 10 comes before 9, which
    // comes before the unnumbered file.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (auto& file : files)
        paths.push_back(std::move(file.second));
    return paths;
}

void LogFileManager::deleteOldLogFiles(const fs::path& current) const {
    // The current file takes its share of both limits first. With a limit of 5 files, at most 4
    // older ones stay; with an empty path, up to 5 do.
    std::int64_t totalSize = fileSize(current);
    int count = current.empty() ? 0 : 1;
    bool keeping = true; // newest first: once one file is over a limit, every older one goes too
    for (const fs::path& path : sortedLogFilePaths()) {
        // Compares the paths as written, so current must be spelled as logsDirectory_ plus the
        // file name, the form createNewLogFile() returns.
        if (path == current)
            continue;
        const std::int64_t size = fileSize(path);
        // Once false, keeping stays false: if the third file breaks the quota, a tiny fourth one
        // is deleted as well, leaving no gaps in the history.
        keeping = keeping && count < settings_.maximumNumberOfLogFiles &&
                  totalSize + size <= settings_.logFilesDiskQuota;
        if (keeping) {
            ++count;
            totalSize += size;
            continue;
        }
        std::error_code ignored; // a file that cannot be removed is tried again at the next roll
        fs::remove(path, ignored);
    }
}

} // namespace plovik
