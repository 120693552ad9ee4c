#pragma once

#include "credentials/AuthenticationManager.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace plovik::bench {

// What the queue benchmarks share: logging and libcurl set up as at launch, a settings file in a
// temporary folder with the factory values, downloads into a folder beside it without the add
// sheet, and a memory keyring (readying waits on a silent port: the keyring is not measured).
// Made once, at the top of main, after the application object.
class QueueBench {
public:
    QueueBench();

    QString settingsPath() const { return work_.filePath(QStringLiteral("plovik.conf")); }

    UserDefaults& defaults() { return defaults_; }
    AuthenticationManager& auth() { return auth_; }

private:
    QTemporaryDir work_;
    UserDefaults defaults_;
    AuthenticationManager auth_;
};

// Prints message after the program's name on standard error and ends the process with 1.
[[noreturn]] void fail(const char* message);

// A port on 127.0.0.1 that takes connections into its backlog and never answers them.
int silentPort();

// count addresses on 127.0.0.1:port, one a line: /folder/file-00000.extension and on.
QString addresses(int count, int port, const QString& folder, const QString& extension);

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"), or -1.
double statusMebibytes(const char* field);

// The calling thread's CPU time so far.
double threadCpuMilliseconds();

double median(std::vector<double> values);

} // namespace plovik::bench
