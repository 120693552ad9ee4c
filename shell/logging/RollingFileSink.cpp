/*
 * Writes each log message to the open file and moves on to a new file by size or age. open() makes
 * the folder and the first file before it hands out the sink. After that sink_it_() does the work
 * under the base class's mutex: it closes a file that is due, begins another when none is open,
 * formats, writes, and closes again at the size limit. A descriptor of -1 means that no file is
 * open.
 */
#include "RollingFileSink.h"

#include "shell/logging/SpdlogLevels.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace plovik {

std::shared_ptr<RollingFileSink> RollingFileSink::open(std::shared_ptr<const LogFileManager> files,
                                                       std::shared_ptr<PKDebugLogFormatter> formatter,
                                                       WallClock clock, Error* error) {
    if (!files->createLogsDirectory(error))
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<RollingFileSink> sink(
        new RollingFileSink(std::move(files), std::move(formatter), std::move(clock)));
    // When this fails, the sink is destroyed on return, and its destructor undoes the formatter
    // registration made in the constructor.
    if (!sink->beginNewFile(error))
        return nullptr;
    return sink;
}

RollingFileSink::RollingFileSink(std::shared_ptr<const LogFileManager> files,
                                 std::shared_ptr<PKDebugLogFormatter> formatter, WallClock clock)
    : files_(std::move(files)), formatter_(std::move(formatter)), clock_(std::move(clock)) {
    formatter_->didAddToLogger(*this);
}

RollingFileSink::~RollingFileSink() {
    closeFile();
    formatter_->willRemoveFromLogger(*this);
}

// The base class's log() holds this same non-recursive mutex around sink_it_(), so a call from
// there would deadlock. The path remains that of the last file begun, even after that file is
// closed.
std::filesystem::path RollingFileSink::currentLogFilePath() {
    std::lock_guard lock(mutex_);
    return path_;
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& message) {
    if (descriptor_ >= 0 && isDue(clock_()))
        closeFile();
    if (descriptor_ < 0) {
        // A failure drops this message but leaves the descriptor at -1, so the next message tries
        // again.
        Error error;
        if (!beginNewFile(&error)) {
            reportFailure(error.localizedDescription());
            return;
        }
    }
    std::string line = formatter_->formatLogMessage(
        LogMessage{logLevelValue(message.level), message.time,
                   std::string_view(message.payload.data(), message.payload.size()),
                   message.source.filename ? message.source.filename : "", message.source.line});
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    writeLine(line);
    if (size_ >= files_->settings().maximumFileSize)
        closeFile(); // the next message begins a new file
}

bool RollingFileSink::beginNewFile(Error* error) {
    const auto now = clock_();
    std::filesystem::path path;
    const int descriptor = files_->createNewLogFile(now, &path, error);
    if (descriptor < 0)
        return false;
    descriptor_ = descriptor;
    path_ = std::move(path);
    createdAt_ = now;
    size_ = 0;
    failing_ = false;
    files_->deleteOldLogFiles(path_);
    return true;
}

void RollingFileSink::closeFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

bool RollingFileSink::isDue(std::chrono::system_clock::time_point now) const {
    return size_ >= files_->settings().maximumFileSize ||
           now - createdAt_ >= files_->settings().rollingPeriod;
}

void RollingFileSink::writeLine(const std::string& line) {
    std::size_t written = 0;
    // write() may take only part of the line: if 60 of 100 bytes go out, the next turn starts at
    // offset 60. A call interrupted by a signal is repeated.
    while (written < line.size()) {
        const ssize_t result = ::write(descriptor_, line.data() + written, line.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            reportFailure(
                QStringLiteral("Cannot write to the log file %1: %2")
                    .arg(QString::fromStdString(path_.string()), QString::fromUtf8(std::strerror(errno))));
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    // The bytes of a partly written line count too, since they are in the file.
    size_ += static_cast<std::int64_t>(written);
    if (written == line.size())
        failing_ = false;
}

void RollingFileSink::reportFailure(const QString& description) {
    // This runs on the logging thread: logging the failure would come straight back here.
    if (failing_)
        return;
    failing_ = true;
    std::fprintf(stderr, "%s\n", description.toLocal8Bit().constData());
}

} // namespace plovik
