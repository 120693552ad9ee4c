#pragma once

#include "app/startup/AddDestination.h"

class QWidget;

namespace plovik {

class QueueWindowController;

// The queue window as the delegate's add destination.
class QueueWindowAddDestination : public AddDestination {
public:
    QueueWindowAddDestination(QWidget& window, QueueWindowController& controller)
        : window_(window), controller_(controller) {}

    void addDownloadFromString(const QString& text) override;
    void addDownloadFromBundleFile(const QUrl& bundle) override;
    bool acceptDrop(const Pasteboard& pasteboard) override;
    void showMainWindow() override;

private:
    QWidget& window_;
    QueueWindowController& controller_;
};

} // namespace plovik
