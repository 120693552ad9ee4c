/*
 * Ties the queue window to the process-wide question of whether the program may be ended. Once a
 * second, and after each observed state change, it checks the list, the window and the setting,
 * and passes a changed answer to AutomaticTermination as an enable or disable. Loading the window
 * takes the first disable, which a later enable then balances.
 */
#include "window/AutomaticTerminationMixinWindowController.h"

#include "common/Log.h"
#include "common/MainThread.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "window/AutomaticTermination.h"
#include "window/QueueWindowView.h"

#include <QPointer>

namespace plovik {

AutomaticTerminationMixinWindowController::AutomaticTerminationMixinWindowController(
    RemoteFilesArrayController& list, QueueWindowView& view, UserDefaults& defaults,
    AutomaticTermination& termination, QObject* parent)
    : PKBaseWindowController(list, view, parent), defaults_(defaults), termination_(termination) {}

void AutomaticTerminationMixinWindowController::windowDidLoad() {
    PKBaseWindowController::windowDidLoad();
    // Matches the initial false of canBeAutomaticallyTerminated.
    termination_.disable(reason());
}

void AutomaticTerminationMixinWindowController::everyOneSecond() {
    PKBaseWindowController::everyOneSecond();
    updateAutomaticTerminationStatus();
}

void AutomaticTerminationMixinWindowController::setCanBeAutomaticallyTerminated(bool can) {
    const bool current = canBeAutomaticallyTerminated();
    // Only a change of value reaches the counter. The check repeats each second, so passing on an
    // unchanged false would pile up disables that a single enable could not undo.
    if (!current && can)
        termination_.enable(reason());
    else if (current && !can)
        termination_.disable(reason());
    canBeAutomaticallyTerminated_ = can;
}

void AutomaticTerminationMixinWindowController::updateAutomaticTerminationStatus() {
    const RemoteFilesArrayController& list = remoteFilesArrayController();
    // One download that has not succeeded, a failed one included, is enough to hold off
    // termination.
    if (list.count() != list.succeededJobs()) {
        setCanBeAutomaticallyTerminated(false);
        return;
    }
    if (view().isWindowVisible()) {
        setCanBeAutomaticallyTerminated(false);
        return;
    }
    if (!defaults_.boolean(SettingsKey::autoQuitWhenTransfersComplete())) {
        setCanBeAutomaticallyTerminated(false);
        return;
    }
    PKLogVerbose("Plovik is eligible for termination now.");
    setCanBeAutomaticallyTerminated(true);
}

void AutomaticTerminationMixinWindowController::stateChangeObserved() {
    PKBaseWindowController::stateChangeObserved();
    // The queued call may run after this controller is gone; the QPointer is null by then and the
    // update is skipped.
    QPointer<AutomaticTerminationMixinWindowController> self(this);
    RunOnMainThreadAsync([self] {
        if (self)
            self->updateAutomaticTerminationStatus();
    });
}

} // namespace plovik
