#pragma once

#include "app/tray/ApplicationModeManager.h"
#include "app/tray/SystemTrayPresence.h"
#include "app/tray/TrayMenu.h"
#include "app/tray/WindowModeDelegate.h"

#include <QObject>
#include <memory>

namespace plovik {

class UserDefaults;

// The tray icon, its menu and the mode manager put together for the desktop program over its
// queue window.
class DesktopTray : public QObject {
    Q_OBJECT
public:
    // The menu's Preferences entry is left for the caller to connect (TrayMenu::preferencesRequested).
    DesktopTray(UserDefaults& defaults, QWidget* queueWindow, WindowModeDelegate::DropHandler acceptDrop,
                QObject* parent = nullptr);
    ~DesktopTray() override;

    ApplicationModeManager& modeManager() { return *manager_; }
    SystemTrayPresence& presence() { return *presence_; }
    TrayMenu& menu() { return *menu_; }

    // Adds the addresses on the clipboard as a drop on the tray icon would.
    bool addFromClipboard();

private:
    std::unique_ptr<TrayMenu> menu_;
    std::unique_ptr<SystemTrayPresence> presence_;
    std::unique_ptr<WindowModeDelegate> delegate_;
    std::unique_ptr<ApplicationModeManager> manager_;
};

} // namespace plovik
