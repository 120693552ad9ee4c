/*
 * Judges from environment variables and one stat call whether a session bus could be found; it
 * connects to nothing, so true does not promise an answer.
 */
#include "SessionBus.h"

#include <QByteArray>
#include <QtGlobal>
#include <sys/stat.h>

namespace plovik {

bool SessionBus::mayBeReachable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    const QByteArray runtimeDirectory = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory.isEmpty())
        return false;
    struct stat status {};
    return ::stat((runtimeDirectory + "/bus").constData(), &status) == 0;
}

} // namespace plovik
