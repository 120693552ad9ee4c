/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it in the foreground and
 * learns the address from the first line the daemon prints. The folder is declared before the
 * process, so it outlives the daemon that has its socket there.
 */
#include "PrivateBus.h"

#include "tests/support/TempDir.h"

#include <QFile>

namespace plovik::test {

namespace {

// %1 becomes the folder's path: for /tmp/x the socket is /tmp/x/bus.socket. The policy lets a mock
// own any name.
const char* const kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus.socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus() : dir_(std::make_unique<TempDir>()) {}

PrivateBus::~PrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

bool PrivateBus::start(QString* failure) {
    const QString configPath = dir_->file(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromUtf8(kConfig).arg(dir_->path()).toUtf8()) < 0) {
        *failure = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    // Closing flushes the buffered text, so the daemon reads a complete file.
    config.close();
    // Keeps error output away from the address line and available for the failure text.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) {
        *failure = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return false;
    }
    // Output may arrive in pieces; each wait has its own five seconds.
    while (!daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(5000)) {
            *failure = QStringLiteral("dbus-daemon printed no address: ") +
                       QString::fromLocal8Bit(daemon_.readAllStandardError());
            return false;
        }
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return true;
}

} // namespace plovik::test
