#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <chrono>
#include <map>
#include <mutex>

namespace plovik {

// Keeps the machine from idle sleep while an assertion is held: logind's "idle:sleep" inhibitor
// on the system bus, held as the file descriptor logind hands out, or where logind does not answer,
// the desktop's org.freedesktop.ScreenSaver inhibitor on the session bus. Assertions are known by
// identifiers of ours, never 0.
class PowerAssertion {
public:
    enum Status : int { Success = 0, NoServiceAnswered = 1, UnknownAssertion = 2 };

    // Asks the system and session buses of the process.
    PowerAssertion();
    // Asks the given buses (tests give private ones).
    PowerAssertion(QDBusConnection systemBus, QDBusConnection sessionBus,
                   std::chrono::milliseconds callTimeout = std::chrono::seconds(5));
    ~PowerAssertion(); // releases what is still held

    PowerAssertion(const PowerAssertion&) = delete;
    PowerAssertion& operator=(const PowerAssertion&) = delete;

    // Takes an assertion that the machine stays awake, giving name to the user as the reason.
    // Success fills assertionId; any other status leaves it untouched.
    Status createWithName(const QString& name, quint32* assertionId);
    Status release(quint32 assertionId);

private:
    struct Held {
        QDBusUnixFileDescriptor logindInhibitor; // released by closing it
        quint32 screenSaverCookie = 0;           // released with UnInhibit
    };

    bool inhibitThroughLogind(const QString& name, Held* held);
    bool inhibitThroughScreenSaver(const QString& name, Held* held);
    void releaseHeld(Held held);

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
    int callTimeoutMs_;
    std::mutex mutex_;
    std::map<quint32, Held> held_;
    quint32 nextId_ = 1;
};

} // namespace plovik
