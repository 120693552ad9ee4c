/*
 * On load, and after the base class has done its own loading, subscribes to two notifications: the
 * first forbids the view to hide, the second allows it again.
 */
#include "window/DockHidingMixinWindowController.h"

#include "platform/NotificationCenter.h"
#include "window/QueueWindowView.h"

namespace plovik {

void DockHidingMixinWindowController::windowDidLoad() {
    AutomaticTerminationMixinWindowController::windowDidLoad();
    NotificationCenter& center = NotificationCenter::shared();
    center.addObserver(
        willHideDockIconNotification(), [this](const Notification&) { view().setCanHide(false); }, this);
    center.addObserver(
        didHideDockIconNotification(), [this](const Notification&) { view().setCanHide(true); }, this);
}

} // namespace plovik
