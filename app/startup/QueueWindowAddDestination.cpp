#include "app/startup/QueueWindowAddDestination.h"

#include "window/QueueWindowController.h"

#include <QWidget>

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
}

} // namespace plovik
