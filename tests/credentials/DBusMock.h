#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace plovik::test {

// A python3-dbusmock service on a given bus, started by the test and stopped with the object.
// It records every call made to its objects (GetCalls of org.freedesktop.DBus.Mock).
class DBusMock {
public:
    ~DBusMock();

    // Runs "python3 -m dbusmock arguments..." against the bus at busAddress (as its system bus
    // when asSystemBus, else as its session bus) and waits until it owns name.
    bool start(const QString& busAddress, bool asSystemBus, const QStringList& arguments, const QString& name,
               QString* failure);

    // A call on the mock's main object through connection; false with the error in failure.
    static bool call(QDBusConnection connection, const QString& name, const QString& path,
                     const QString& interface, const QString& method, const QVariantList& arguments,
                     QVariantList* reply, QString* failure);
    // The names of the methods called on path so far, in order.
    QStringList calledMethods(QDBusConnection connection, const QString& path) const;

    // Stops the process from answering (SIGSTOP) or lets it go on (SIGCONT).
    void freeze();
    void thaw();

private:
    QProcess process_;
    QString name_;
    bool frozen_ = false;
};

} // namespace plovik::test
