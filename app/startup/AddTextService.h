#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <functional>

namespace plovik {

// The add service on the session bus: AddText(s) on the object /com/orrinlab/Plovik of the
// service com.orrinlab.Plovik hands the text (addresses, one per line, or any text holding them)
// to the add path. Calls from a process of another user are refused.
class AddTextService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orrinlab.Plovik")
public:
    static QString serviceName() { return QStringLiteral("com.orrinlab.Plovik"); }
    static QString objectPath() { return QStringLiteral("/com/orrinlab/Plovik"); }

    explicit AddTextService(std::function<void(const QString&)> addText, QObject* parent = nullptr);

    // Registers the object and takes the service name; false (and a warning) when the bus cannot
    // be reached or the name is taken.
    bool registerOnSessionBus();

public slots:
    Q_SCRIPTABLE void AddText(const QString& text);

private:
    std::function<void(const QString&)> addText_;
};

} // namespace plovik
