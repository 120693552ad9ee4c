/*
 * Builds the tray menu's entries in display order and forwards each one's trigger to the matching
 * signal, so the menu carries out no command itself.
 */
#include "app/tray/TrayMenu.h"

namespace plovik {

TrayMenu::TrayMenu(QWidget* parent) : QMenu(parent) {
    showWindow_ = addAction(tr("Show Plovik"), this, &TrayMenu::showWindowRequested);
    addFromClipboard_ =
        addAction(tr("Add Addresses from Clipboard"), this, &TrayMenu::addFromClipboardRequested);
    addSeparator();
    preferences_ = addAction(tr("Preferences…"), this, &TrayMenu::preferencesRequested);
    addSeparator();
    quit_ = addAction(tr("Quit Plovik"), this, &TrayMenu::quitRequested);
}

} // namespace plovik
