#include "DBusMock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace plovik::test {

DBusMock::~DBusMock() {
    if (process_.state() == QProcess::NotRunning)
        return;
    thaw();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool DBusMock::start(const QString& busAddress, bool asSystemBus, const QStringList& arguments,
                     const QString& name, QString* failure) {
    name_ = name;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(asSystemBus ? QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")
                                   : QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       busAddress);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own: a stopped process in the test's group is sent SIGHUP and SIGCONT by the
    // kernel as soon as that group loses its last parent outside it (a runner started in the
    // background whose shell ends), which would kill or wake a frozen mock. Alone in its group
    // with the test as its parent, it is never orphaned while the test lives; it dies with the
    // test's thread that started it instead.
    process_.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    QStringList command{QStringLiteral("-m"), QStringLiteral("dbusmock")};
    command << (asSystemBus ? QStringLiteral("--system") : QStringLiteral("--session")) << arguments;
    // Debian's interpreter, which has python3-dbusmock.
    process_.start(QStringLiteral("/usr/bin/python3"), command);
    if (!process_.waitForStarted(5000)) {
        *failure = QStringLiteral("python3 -m dbusmock did not start: ") + process_.errorString();
        return false;
    }
    const QString connectionName = QStringLiteral("dbusmock-watch-") + name;
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
        const QDeadlineTimer deadline(10000);
        while (!owned && !deadline.hasExpired() && process_.state() == QProcess::Running) {
            owned = bus.interface() && bus.interface()->isServiceRegistered(name).value();
            if (!owned)
                QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!owned)
        *failure = QStringLiteral("dbusmock did not take the name ") + name;
    return owned;
}

bool DBusMock::call(QDBusConnection connection, const QString& name, const QString& path,
                    const QString& interface, const QString& method, const QVariantList& arguments,
                    QVariantList* reply, QString* failure) {
    QDBusMessage message = QDBusMessage::createMethodCall(name, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = connection.call(message, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        if (failure)
            *failure = answer.errorName() + QStringLiteral(": ") + answer.errorMessage();
        return false;
    }
    if (reply)
        *reply = answer.arguments();
    return true;
}

QStringList DBusMock::calledMethods(QDBusConnection connection, const QString& path) const {
    QVariantList reply;
    QString failure;
    if (!call(connection, name_, path, QStringLiteral("org.freedesktop.DBus.Mock"),
              QStringLiteral("GetCalls"), {}, &reply, &failure) ||
        reply.isEmpty())
        return {QStringLiteral("<GetCalls failed: ") + failure + QStringLiteral(">")};
    // a(tsav): time, method name, arguments
    QStringList methods;
    const auto calls = qvariant_cast<QDBusArgument>(reply.constFirst());
    calls.beginArray();
    while (!calls.atEnd()) {
        quint64 time = 0;
        QString method;
        calls.beginStructure();
        calls >> time >> method;
        calls.endStructure();
        methods << method;
    }
    calls.endArray();
    return methods;
}

void DBusMock::freeze() {
    if (process_.state() == QProcess::Running && !frozen_) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
        frozen_ = true;
    }
}

void DBusMock::thaw() {
    if (frozen_) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        frozen_ = false;
    }
}

} // namespace plovik::test
