#pragma once

#include "window/PKBaseWindowController.h"

#include <QString>

namespace plovik {

class AutomaticTermination;
class UserDefaults;

// Tells the system when the process may be ended without asking: once every download has
// succeeded, the window is hidden and the user asked for it ("AutoQuitWhenTransfersComplete").
// Enable and disable calls stay balanced: only a change of the answer makes one.
class AutomaticTerminationMixinWindowController : public PKBaseWindowController {
    Q_OBJECT
public:
    static QString reason() { return QStringLiteral("QueueWindowSuggestion"); }

    AutomaticTerminationMixinWindowController(RemoteFilesArrayController& list, QueueWindowView& view,
                                              UserDefaults& defaults, AutomaticTermination& termination,
                                              QObject* parent = nullptr);

    void windowDidLoad() override;
    void everyOneSecond() override;

    bool canBeAutomaticallyTerminated() const { return canBeAutomaticallyTerminated_; }
    void setCanBeAutomaticallyTerminated(bool can);
    void updateAutomaticTerminationStatus();

    // Window events.
    void windowDidBecomeMain() { updateAutomaticTerminationStatus(); }
    void windowWillClose() { updateAutomaticTerminationStatus(); }

    UserDefaults& defaults() const { return defaults_; }

protected:
    void stateChangeObserved() override;

private:
    UserDefaults& defaults_;
    AutomaticTermination& termination_;
    bool canBeAutomaticallyTerminated_ = false;
};

} // namespace plovik
