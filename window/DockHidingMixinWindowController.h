#pragma once

#include "window/AutomaticTerminationMixinWindowController.h"

#include <QString>

namespace plovik {

// Keeps the window from being hidden while the application switches to running without its
// taskbar entry (the mode manager posts a notification before and after).
class DockHidingMixinWindowController : public AutomaticTerminationMixinWindowController {
    Q_OBJECT
public:
    static QString willHideDockIconNotification() {
        return QStringLiteral("kApplicationModeManagerWillHideDockIcon");
    }
    static QString didHideDockIconNotification() {
        return QStringLiteral("kApplicationModeManagerDidHideDockIcon");
    }

    using AutomaticTerminationMixinWindowController::AutomaticTerminationMixinWindowController;

    void windowDidLoad() override;
};

} // namespace plovik
