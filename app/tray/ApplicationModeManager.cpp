/*
 * Translates the stored mode into a tray icon and taskbar entries, at launch and on each change of
 * that setting. The decisions are made here, while the presence object does the desktop work and
 * the delegate reaches the queue window. Leaving the taskbar may take the desktop some time, so it
 * is a small sequence: announce, request, then poll until the windows are reported gone and
 * announce again.
 */
#include "app/tray/ApplicationModeManager.h"

#include "app/tray/ApplicationModeManagerDelegate.h"
#include "app/tray/ApplicationPresence.h"
#include "common/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "window/DockHidingMixinWindowController.h"

#include <QTimer>

namespace plovik {

namespace {
// How often the taskbar state is looked at again while the desktop has not taken the windows out.
constexpr int kHiddenPollMilliseconds = 10;
} // namespace

ApplicationModeManager::ApplicationModeManager(UserDefaults& defaults, ApplicationPresence& presence,
                                               ApplicationModeManagerDelegate& delegate, QObject* parent)
    : QObject(parent), defaults_(defaults), presence_(presence), delegate_(delegate) {
    presence_.setTrayClickHandler([this] { statusItemClicked(); });
}

// The handler captures this object, so it is replaced by an empty one here. The presence is held
// by reference and has to outlive the manager.
ApplicationModeManager::~ApplicationModeManager() {
    presence_.setTrayClickHandler({});
}

void ApplicationModeManager::applicationDidFinishLaunching() {
    // A second call applies the mode again but does not connect twice, which would run every later
    // change twice.
    if (!observing_) {
        observing_ = true;
        connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
            if (key == SettingsKey::applicationMode())
                applicationModeChanged();
        });
    }
    applicationModeChanged();
}

QString ApplicationModeManager::currentApplicationMode() const {
    return defaults_.string(SettingsKey::applicationMode());
}

bool ApplicationModeManager::shouldShowStatusBarItem() const {
    // Comparing with the one mode that hides the icon makes an empty or unknown value show it; the
    // taskbar check below works the same way.
    return currentApplicationMode() != dockOnly();
}

bool ApplicationModeManager::shouldShowDockIcon() const {
    return currentApplicationMode() != menuBarOnly();
}

void ApplicationModeManager::applicationModeChanged() {
    // The tray is settled before the taskbar: going from "Dock Only" to "Menu Bar Only", the icon
    // is requested before the windows leave.
    if (shouldShowStatusBarItem()) {
        if (!presence_.hasTrayIcon())
            presence_.showTrayIcon();
    } else {
        presence_.removeTrayIcon();
    }

    if (shouldShowDockIcon()) {
        presence_.setWindowsInTaskbar(true);
    } else if (!presence_.isTrayAvailable()) {
        // Out of the taskbar and without a tray the application could not be reached any more.
        PKLogWarn("The desktop shows no tray icons: the windows stay in the taskbar in mode {}",
                  currentApplicationMode());
        presence_.setWindowsInTaskbar(true);
    } else {
        hideWindowsFromTaskbar();
    }
}

void ApplicationModeManager::hideWindowsFromTaskbar() {
    NotificationCenter::shared().post(DockHidingMixinWindowController::willHideDockIconNotification());
    presence_.setWindowsInTaskbar(false);
    announceOnceHidden();
}

// Called directly after the request and then by the timer. If the windows are already out, the
// second announcement goes out at once and no timer is needed; otherwise the check repeats every
// 10 ms.
void ApplicationModeManager::announceOnceHidden() {
    if (!presence_.windowsInTaskbar()) {
        // Stopped before posting, so that no further tick repeats the announcement.
        if (hiddenPoll_)
            hiddenPoll_->stop();
        NotificationCenter::shared().post(DockHidingMixinWindowController::didHideDockIconNotification());
        return;
    }
    // The desktop has not caught up yet: look again shortly, on the main thread, since the
    // windows may only be looked at there.
    if (!hiddenPoll_) {
        // Created on first use and kept for later mode changes; as a child of this object it is
        // deleted with it.
        hiddenPoll_ = new QTimer(this);
        hiddenPoll_->setInterval(kHiddenPollMilliseconds);
        connect(hiddenPoll_, &QTimer::timeout, this, &ApplicationModeManager::announceOnceHidden);
    }
    if (!hiddenPoll_->isActive())
        hiddenPoll_->start();
}

void ApplicationModeManager::statusItemClicked() {
    if (!delegate_.mainWindowIsKey())
        delegate_.showMainWindow();
    else
        presence_.popUpTrayMenu();
}

bool ApplicationModeManager::performDrop(const Pasteboard& pasteboard) {
    const bool accepted = delegate_.acceptDrop(pasteboard);
    delegate_.showMainWindow();
    return accepted;
}

} // namespace plovik
