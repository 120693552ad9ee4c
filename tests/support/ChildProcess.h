#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace plovik::test {

// Runs program (looked up on PATH) with arguments, waits for it and hands back what it printed on
// standard output. It forks with fork(), not through QProcess: QProcess starts children with a
// clone the sanitizers do not see, after which ThreadSanitizer misses the locking of the calling
// thread and reports correctly locked code (SerialQueue, the main-thread hand-over) as racing.
// Use it, or ChildProcess, in any test binary that runs threaded code after starting a child.
QByteArray runAndReadOutput(const QString& program, const QStringList& arguments);

// A child started the same way that the test watches while it runs: its standard output is read
// line by line without waiting, and the test may kill it. Killed and reaped with the object.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The whole lines printed since the last call, without their line ends.
    QList<QByteArray> readLines();
    bool isRunning();
    // Kills the child (SIGKILL) and waits for it; true when that signal ended it.
    bool kill();

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int output_ = -1;
    QByteArray pending_;
    bool reaped_ = false;
    int status_ = 0;
};

} // namespace plovik::test
