#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace plovik {

// Keeps the machine from idle sleep while an assertion is held. Assertions are known by
// identifiers of the inhibitor, never 0. No call waits for the system: answers arrive on the event
// loop of the thread that asked.
class SleepInhibitor {
public:
    enum Status : int { Success = 0, NoServiceAnswered = 1, UnknownAssertion = 2 };
    // Success with the new assertion's identifier; any other status with 0.
    using Created = std::function<void(Status status, quint32 assertionId)>;

    virtual ~SleepInhibitor() = default;

    // Asks for an assertion that the machine stays awake, giving name to the user as the reason,
    // and returns at once; done runs once it was taken or could not be.
    virtual void createWithName(const QString& name, Created done) = 0;
    // Ends the assertion without waiting for anything.
    virtual Status release(quint32 assertionId) = 0;
};

} // namespace plovik
