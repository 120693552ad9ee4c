/*
 * Exports one scriptable slot on the session bus and passes the text it receives to the addText_
 * callback. registerOnSessionBus() has to succeed before calls can arrive; AddText() then checks
 * the sender's user on each bus call.
 */
#include "app/startup/AddTextService.h"

#include "common/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <unistd.h>

namespace plovik {

AddTextService::AddTextService(std::function<void(const QString&)> addText, QObject* parent)
    : QObject(parent), addText_(std::move(addText)) {}

bool AddTextService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        PKLogWarn("No session bus: the add service is not offered");
        return false;
    }
    // The object goes up before the name is taken, so a caller that sees the name finds the object
    // there.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots)) {
        PKLogWarn("Cannot register the add service object: {}", bus.lastError().message());
        return false;
    }
    if (!bus.registerService(serviceName())) {
        PKLogWarn("Cannot take the name {} on the session bus: {}", serviceName(), bus.lastError().message());
        bus.unregisterObject(objectPath());
        return false;
    }
    return true;
}

void AddTextService::AddText(const QString& text) {
    // A direct C++ call carries no bus message, so there is no sender to check.
    if (calledFromDBus()) {
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        // The bus itself is asked for the sender's user; a failed lookup is refused too.
        if (!uid.isValid() || uid.value() != ::geteuid()) {
            PKLogWarn("Refused an add request from a process of another user");
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not allowed"));
            return;
        }
    }
    addText_(text);
}

} // namespace plovik
