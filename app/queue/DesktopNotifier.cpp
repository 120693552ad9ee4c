/*
 * Sends one Notify call over the session bus and reports whether it was queued for sending, not
 * whether a notification appeared.
 */
#include "app/queue/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace plovik {

bool DesktopNotifier::notify(const QString& title, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("complete"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("plovik"));
    // Order and types must match the Notify signature: 0u is an unsigned id that replaces no
    // earlier notification, and -1 leaves the display time to the service.
    call << QStringLiteral("Plovik") << 0u << QStringLiteral("plovik") << title << body << QStringList()
         << hints << -1;
    // Not waited for: a slow notification service must not hold up the window.
    return QDBusConnection::sessionBus().send(call);
}

} // namespace plovik
