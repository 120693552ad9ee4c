/*
 * Checks the window before each use, since its QPointer turns null once the widget is destroyed,
 * and the drop handler, which may be empty: a drop is then refused.
 */
#include "app/tray/WindowModeDelegate.h"

namespace plovik {

WindowModeDelegate::WindowModeDelegate(QWidget* window, DropHandler acceptDrop)
    : window_(window), acceptDrop_(std::move(acceptDrop)) {}

void WindowModeDelegate::showMainWindow() {
    if (!window_)
        return;
    // show() alone would leave a minimized window minimized.
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

bool WindowModeDelegate::mainWindowIsKey() const {
    return window_ && window_->isVisible() && window_->isActiveWindow();
}

bool WindowModeDelegate::acceptDrop(const Pasteboard& pasteboard) {
    return acceptDrop_ && acceptDrop_(pasteboard);
}

} // namespace plovik
