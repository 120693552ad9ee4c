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

} // namespace plovik::test
