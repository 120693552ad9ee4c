/*
 * Passes adds and drops on to the window's controller and touches the window itself only to bring
 * it forward. The window is shown before it is raised and activated, so this also works when it
 * was hidden. An open alert is raised last, which leaves it on top and asks for the keyboard on
 * its behalf.
 */
#include "app/startup/QueueWindowAddDestination.h"

#include "app/prompts/AlertQueue.h"
#include "app/queue/QueueWindow.h"
#include "window/QueueWindowController.h"

#include <QDialog>

namespace plovik {

void QueueWindowAddDestination::addDownloadFromString(const QString& text) {
    controller_.addDownloadFromString(text);
}

void QueueWindowAddDestination::addDownloadFromBundleFile(const QUrl& bundle) {
    controller_.addDownloadFromBundleFile(bundle);
}

bool QueueWindowAddDestination::acceptDrop(const Pasteboard& pasteboard) {
    return controller_.acceptDrop(pasteboard);
}

void QueueWindowAddDestination::showMainWindow() {
    window_.show();
    window_.raise();
    window_.activateWindow();
    // Desktops keep a window-modal alert above its window; without a window manager nothing does.
    if (QDialog* alert = window_.alerts().current()) {
        alert->raise();
        alert->activateWindow();
    }
}

} // namespace plovik
