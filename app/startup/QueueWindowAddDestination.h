#pragma once

#include "app/startup/AddDestination.h"

namespace plovik {

class QueueWindow;
class QueueWindowController;

// The queue window as the delegate's add destination.
class QueueWindowAddDestination : public AddDestination {
public:
    QueueWindowAddDestination(QueueWindow& window, QueueWindowController& controller)
        : window_(window), controller_(controller) {}

    void addDownloadFromString(const QString& text) override;
    void addDownloadFromBundleFile(const QUrl& bundle) override;
    bool acceptDrop(const Pasteboard& pasteboard) override;
    // Brings the window forward, and the alert open on it (if any) in front of it.
    void showMainWindow() override;

private:
    QueueWindow& window_;
    QueueWindowController& controller_;
};

} // namespace plovik
