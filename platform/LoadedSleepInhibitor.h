#pragma once

#include "platform/SleepInhibitor.h"

#include <QObject>
#include <memory>

namespace plovik {

// The D-Bus sleep inhibitor (PowerAssertion), loaded from plovik-power.so at the first assertion:
// Qt's D-Bus library and the libraries under it cost every start of a program, and a short run
// never takes an assertion. Without the module every assertion is answered NoServiceAnswered.
// Main thread only, like the manager that uses it.
class LoadedSleepInhibitor : public SleepInhibitor {
public:
    LoadedSleepInhibitor();
    ~LoadedSleepInhibitor() override;

    void createWithName(const QString& name, Created done) override;
    Status release(quint32 assertionId) override;

private:
    SleepInhibitor* loaded(); // loads the module at the first call

    bool triedLoading_ = false;
    std::unique_ptr<SleepInhibitor> inhibitor_;
    // Answers the failures on a later turn of the event loop, as the module answers; dropped with
    // this object.
    std::unique_ptr<QObject> answers_;
};

} // namespace plovik
