/*
 * Lays out a private home inside a temporary folder and builds the environment that sends a child
 * process there; both must name the same subfolders.
 */
#include "CliHome.h"

#include "TestServers.h"

#include <QDir>
#include <QFile>

namespace plovik::test {

CliHome::CliHome() {
    for (const char* folder :
         {"downloads", "config", "xdg-config", "xdg-data", "xdg-state", "xdg-cache", "runtime"})
        QDir().mkpath(dir_.file(QString::fromLatin1(folder)));
    // The XDG rules ask for a runtime folder that only its owner can use, mode 0700.
    QFile::setPermissions(dir_.file(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment CliHome::environment() const {
    // Starts from the test's own environment, so that PATH and the like stay; each insert replaces
    // a value inherited from the user's session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("PLOVIK_CONFIG_DIR"), dir_.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.file(QStringLiteral("xdg-config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.file(QStringLiteral("xdg-data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.file(QStringLiteral("xdg-state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.file(QStringLiteral("xdg-cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.file(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), TestServers::value("PLOVIK_TEST_DBUS_ADDRESS"));
    // The insert above covers the session bus only, so an inherited system bus address has to be
    // dropped separately.
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    return env;
}

} // namespace plovik::test
