#pragma once

#include <functional>

namespace plovik {

// How the application shows itself on the desktop: its tray icon and its windows' entries in the
// taskbar. The mode manager decides, an implementation carries it out (the real one over
// QSystemTrayIcon and the windows; tests give a small one of their own). Main thread only.
class ApplicationPresence {
public:
    virtual ~ApplicationPresence() = default;

    // Whether the desktop has a tray that shows icons at all.
    virtual bool isTrayAvailable() const = 0;
    virtual bool hasTrayIcon() const = 0;
    // Creates the tray icon; clicks on it call the handler given with setTrayClickHandler.
    virtual void showTrayIcon() = 0;
    virtual void removeTrayIcon() = 0;
    virtual void setTrayClickHandler(std::function<void()> handler) = 0;
    // Opens the tray icon's menu where the pointer is.
    virtual void popUpTrayMenu() = 0;

    // Puts the application's windows into the taskbar, or takes them out of it.
    virtual void setWindowsInTaskbar(bool inTaskbar) = 0;
    // Whether the windows currently are in the taskbar, as the desktop sees them.
    virtual bool windowsInTaskbar() const = 0;
};

} // namespace plovik
