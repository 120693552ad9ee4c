#pragma once

#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QDBusMessage;
class QObject;

namespace plovik {

// Keeps the machine from idle sleep while an assertion is held: logind's "idle:sleep" inhibitor
// on the system bus, held as the file descriptor logind hands out, or where logind does not answer,
// the desktop's org.freedesktop.ScreenSaver inhibitor on the session bus.
//
// No call waits for a bus: a bus that hangs must not hold the main thread, which takes and releases
// assertions on its tick.
//
// It lives in the module plovik-power.so with Qt's D-Bus library, which the programs load at their
// first assertion (LoadedSleepInhibitor) rather than at start-up; tests link its source.
class PowerAssertion : public SleepInhibitor {
public:
    // Opens a bus connection; called on first need only, as connecting waits for the bus.
    using Connect = std::function<QDBusConnection()>;

    // Asks the system and session buses of the process, connecting to each when first needed.
    PowerAssertion();
    // Asks the given buses (tests give private ones); each service has callTimeout to answer.
    PowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus,
                   std::chrono::milliseconds callTimeout = std::chrono::seconds(5));
    // Connects to each bus through its function at the first call that needs it.
    PowerAssertion(Connect systemBus, Connect sessionBus,
                   std::chrono::milliseconds callTimeout = std::chrono::seconds(5));
    ~PowerAssertion() override; // releases what is still held; answers still due are dropped

    PowerAssertion(const PowerAssertion&) = delete;
    PowerAssertion& operator=(const PowerAssertion&) = delete;

    // done runs once logind or the screen saver took the assertion, or neither did.
    void createWithName(const QString& name, Created done) override;
    Status release(quint32 assertionId) override;

private:
    struct Held {
        QDBusUnixFileDescriptor logindInhibitor; // released by closing it
        quint32 screenSaverCookie = 0;           // released with UnInhibit
    };
    using Answered = std::function<void(const QDBusMessage& reply)>;

    void inhibitThroughLogind(const QString& name, Created done);
    void inhibitThroughScreenSaver(const QString& name, Created done);
    void callAsync(QDBusConnection& bus, const QDBusMessage& call, Answered answered);
    QDBusConnection& systemBus();
    QDBusConnection& sessionBus();
    quint32 keep(Held held);
    void releaseHeld(Held held);

    Connect connectSystemBus_;
    Connect connectSessionBus_;
    std::optional<QDBusConnection> systemBus_;  // connected at first use
    std::optional<QDBusConnection> sessionBus_; // connected at first use
    int callTimeoutMs_;
    std::mutex mutex_;
    std::map<quint32, Held> held_;
    quint32 nextId_ = 1;
    // Owns the watchers of the calls in flight: destroying it drops their answers.
    std::unique_ptr<QObject> callsInFlight_;
};

} // namespace plovik
