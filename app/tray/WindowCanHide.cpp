/*
 * Keeps the flag as a dynamic property on the widget itself, so no separate table has to follow
 * the window's lifetime.
 */
#include "app/tray/WindowCanHide.h"

#include <QVariant>
#include <QWidget>

namespace plovik {

namespace {
const char* const kProperty = "plovikCanHide";
} // namespace

void WindowCanHide::set(QWidget* window, bool canHide) {
    window->setProperty(kProperty, canHide);
}

bool WindowCanHide::get(const QWidget* window) {
    const QVariant value = window->property(kProperty);
    // A property that was never set reads as an invalid QVariant.
    return !value.isValid() || value.toBool();
}

} // namespace plovik
