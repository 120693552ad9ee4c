#pragma once

#include "shell/logging/LogFileManager.h"
#include "shell/logging/LoggingOptions.h"

#include <memory>

namespace plovik {

// Configures where log messages go. Errors and warnings always reach the system log; with
// "DebugModeEnabled" set at launch, every message also goes to rolling files in
// $XDG_STATE_HOME/plovik/Logs, formatted by PKDebugLogFormatter. Messages are delivered on a
// logging thread of their own; errors are written before the log call returns.
class PKLogging {
public:
    // The file names' prefix: the application's identifier.
    static constexpr const char* kBundleIdentifier = "com.orrinlab.Plovik";

    // Called once, first thing at launch. Called again (tests), it shuts the running loggers
    // down first.
    static void initializeLogging(LoggingOptions options = {});
    // Writes what is queued and stops the logging thread; later messages go to the default sink
    // (errors and warnings to standard error). Called before the process exits.
    static void shutdownLogging();

    // The debug log files' manager while file logging runs, null otherwise.
    static std::shared_ptr<const LogFileManager> logFileManager();
};

} // namespace plovik
