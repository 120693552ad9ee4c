#include "PKLogging.h"

#include "common/Log.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/logging/AsyncLogDelivery.h"
#include "shell/logging/RollingFileSink.h"
#include "shell/logging/SystemLogSink.h"

#include <cstdio>
#include <shared_mutex>

namespace plovik {

namespace {

struct RunningLogging {
    std::unique_ptr<AsyncLogDelivery> delivery;
    std::shared_ptr<const LogFileManager> files; // null without file logging
};

std::shared_mutex runningMutex;
std::shared_ptr<RunningLogging> running;

std::shared_ptr<RunningLogging> runningLogging() {
    std::shared_lock lock(runningMutex);
    return running;
}

void deliverToLoggers(log::Level level, const char* file, const char* function, int line,
                      std::string&& text) {
    const std::shared_ptr<RunningLogging> logging = runningLogging();
    if (!logging) { // shut down while this call was on its way
        log::defaultSink()(level, file, function, line, std::move(text));
        return;
    }
    logging->delivery->deliver(level, file, function, line, text);
}

// The debug log file logger, or null when its folder or first file cannot be created; that is
// reported once the loggers run.
std::shared_ptr<RollingFileSink> openDebugLogFiles(const std::shared_ptr<const LogFileManager>& files,
                                                   const WallClock& clock, Error* error) {
    return RollingFileSink::open(files, std::make_shared<PKDebugLogFormatter>(), clock, error);
}

} // namespace

void PKLogging::initializeLogging(LoggingOptions options) {
    shutdownLogging();
    const WallClock clock = options.clock ? options.clock : [] { return std::chrono::system_clock::now(); };
    SystemLogWriter systemLog =
        options.systemLogWriter ? std::move(options.systemLogWriter) : SystemLogSink::systemLogWriter();

    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks{
        std::make_shared<SystemLogSink>(std::move(systemLog))};
    auto logging = std::make_shared<RunningLogging>();
    // Read before the defaults are registered: an unset value reads as false, as registered.
    const bool debugMode = UserDefaults::standard().boolean(SettingsKey::debugModeEnabled());
    Error fileLoggingError;
    if (debugMode) {
        auto files =
            std::make_shared<const LogFileManager>(LogFileManager::defaultLogsDirectory(), kBundleIdentifier);
        if (auto fileSink = openDebugLogFiles(files, clock, &fileLoggingError)) {
            sinks.push_back(std::move(fileSink));
            logging->files = std::move(files);
        }
    }
    logging->delivery = std::make_unique<AsyncLogDelivery>(std::move(sinks), clock);
    const int levels = logging->delivery->levelsTaken();
    {
        std::unique_lock lock(runningMutex);
        running = std::move(logging);
    }
    log::installSink(&deliverToLoggers, levels);

    if (fileLoggingError) {
        const QString report = fileLoggingError.localizedDescription() +
                               QStringLiteral(". Debug messages are not written to a file.");
        std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
        PKLogError("{}", report);
    }
    if (debugMode)
        PKLogInfo("Debug mode is enabled. Opening Logging Window.");
    PKLogInfo("Logging has initialized");
}

void PKLogging::shutdownLogging() {
    log::installSink(nullptr);
    std::shared_ptr<RunningLogging> ending;
    {
        std::unique_lock lock(runningMutex);
        ending.swap(running);
    }
    // A call still on its way holds its own reference; the logging thread stops with the last one.
    if (ending)
        ending->delivery->waitUntilWritten();
}

std::shared_ptr<const LogFileManager> PKLogging::logFileManager() {
    const std::shared_ptr<RunningLogging> logging = runningLogging();
    return logging ? logging->files : nullptr;
}

} // namespace plovik
