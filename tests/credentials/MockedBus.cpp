/*
 * Brings up a private bus and the mock services on it as one unit. The daemon starts first,
 * because every mock needs its address, and a failure at any step ends the start with the reason
 * passed on. Methods are added afterwards through the test's own named connection.
 */
#include "MockedBus.h"

namespace plovik::test {

MockedBus::MockedBus(QString connectionName) : connectionName_(std::move(connectionName)) {}

MockedBus::~MockedBus() {
    QDBusConnection::disconnectFromBus(connectionName_);
    // Last started, first stopped, all before bus_ itself is destroyed.
    while (!services_.empty())
        services_.pop_back();
}

bool MockedBus::start(const std::vector<Service>& services, QString* failure) {
    if (!bus_.start(failure))
        return false;
    for (const Service& service : services) {
        services_.push_back(std::make_unique<DBusMock>());
        if (!services_.back()->start(bus_.address(), service.asSystemBus, service.arguments, service.name,
                                     failure))
            return false;
    }
    return true;
}

bool MockedBus::addMethods(const QString& name, const QString& path, const QList<QVariantList>& methods,
                           QString* failure) {
    for (const QVariantList& method : methods) {
        if (!DBusMock::call(connection(), name, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                            QStringLiteral("AddMethod"), method, nullptr, failure))
            return false;
    }
    return true;
}

QDBusConnection MockedBus::connection() const {
    // A name already connected gives back the same connection, so repeated calls share one.
    return QDBusConnection::connectToBus(bus_.address(), connectionName_);
}

} // namespace plovik::test
