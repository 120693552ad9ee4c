/*
 * Runs the registration tool as a child process, blocking the caller, and reduces its end to one
 * number. Starting and finishing each get the full timeout, so with 10000 ms a call can take about
 * 20 seconds, plus one for a killed child.
 */
#include "app/startup/SchemeRegistration.h"

#include "common/Log.h"

#include <QProcess>

namespace plovik {

int SchemeRegistration::registerDefaultHandler(const QString& program, int timeoutMs) {
    QProcess xdgMime;
    xdgMime.setProcessChannelMode(QProcess::MergedChannels);
    xdgMime.start(program, {QStringLiteral("default"), desktopEntry(), schemeMimeType()});
    if (!xdgMime.waitForStarted(timeoutMs)) {
        PKLogDebug("{} could not be started: {}", program, xdgMime.errorString());
        return -1;
    }
    if (!xdgMime.waitForFinished(timeoutMs)) {
        xdgMime.kill();
        // Gives the killed process a moment to end before its QProcess is destroyed.
        xdgMime.waitForFinished(1000);
        return -1;
    }
    if (xdgMime.exitStatus() != QProcess::NormalExit)
        return -1;
    if (xdgMime.exitCode() != 0)
        PKLogDebug("{}: {}", program, QString::fromLocal8Bit(xdgMime.readAll()).trimmed());
    return xdgMime.exitCode();
}

} // namespace plovik
