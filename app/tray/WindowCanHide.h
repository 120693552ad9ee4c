#pragma once

class QWidget;

namespace plovik {

// Whether a window may be hidden while the application takes its windows out of the taskbar.
// Windows that must stay on screen (the queue window, the preferences window) say no for the
// time of the switch; the tray presence shows them again afterwards.
class WindowCanHide {
public:
    static void set(QWidget* window, bool canHide);
    // True unless the window said otherwise.
    static bool get(const QWidget* window);
};

} // namespace plovik
