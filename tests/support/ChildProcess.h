#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace plovik::test {

// Runs program (looked up on PATH) with arguments, waits for it and hands back what it printed on
// standard output. It forks with fork(), not through QProcess: QProcess starts children with a
// clone the sanitizers do not see, after which ThreadSanitizer misses the locking of the calling
// thread and reports correctly locked code (SerialQueue) as racing. Use it in any test binary
// that runs threaded code after starting a child.
QByteArray runAndReadOutput(const QString& program, const QStringList& arguments);

// A child started the same way that runs while the test goes on, to be killed (the kill tests).
// Its standard output is read without waiting. A child still running at the end is killed.
class RunningChild {
public:
    RunningChild(const QString& program, const QStringList& arguments);
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    bool started() const { return pid_ > 0; }
    // What it printed since the last call.
    QByteArray readAvailable();
    // Sends signal and waits for the end; true when the signal ended it (it had not exited before).
    bool killAndWait(int signal);

private:
    int pid_ = -1;
    int output_ = -1;
};

} // namespace plovik::test
