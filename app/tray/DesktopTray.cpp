/*
 * Builds the tray parts and wires the menu to them. Showing the window goes through the delegate,
 * while adding from the clipboard goes through the manager's drop path. The members are created in
 * declaration order, since the presence needs the menu and the manager needs both presence and
 * delegate.
 */
#include "app/tray/DesktopTray.h"

#include "platform/Pasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace plovik {

DesktopTray::DesktopTray(UserDefaults& defaults, QWidget* queueWindow,
                         WindowModeDelegate::DropHandler acceptDrop, QObject* parent)
    : QObject(parent), menu_(std::make_unique<TrayMenu>()),
      presence_(std::make_unique<SystemTrayPresence>(menu_.get())),
      delegate_(std::make_unique<WindowModeDelegate>(queueWindow, std::move(acceptDrop))),
      manager_(std::make_unique<ApplicationModeManager>(defaults, *presence_, *delegate_)) {
    if (queueWindow)
        presence_->adoptWindow(queueWindow);
    connect(menu_.get(), &TrayMenu::showWindowRequested, this, [this] { delegate_->showMainWindow(); });
    connect(menu_.get(), &TrayMenu::addFromClipboardRequested, this, [this] { addFromClipboard(); });
    // Queued, so the application quits from the event loop after the menu's signal has returned.
    connect(menu_.get(), &TrayMenu::quitRequested, qApp, &QApplication::quit, Qt::QueuedConnection);
}

DesktopTray::~DesktopTray() {
    // The manager lets go of the presence's click handler before the presence goes.
    manager_.reset();
    presence_.reset();
}

bool DesktopTray::addFromClipboard() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // Without clipboard data an empty pasteboard takes the same path, so the window still comes
    // forward.
    return manager_->performDrop(mime ? Pasteboard::fromMimeData(*mime) : Pasteboard());
}

} // namespace plovik
