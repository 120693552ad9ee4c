#pragma once

#include <QString>
#include <QUrl>

namespace plovik {

class Pasteboard;

// What the application delegate hands adds to: the queue window's controller and its window.
class AddDestination {
public:
    virtual ~AddDestination() = default;

    // Text holding one or more addresses, one per line.
    virtual void addDownloadFromString(const QString& text) = 0;
    // The file URL of a ".pkdownload" bundle.
    virtual void addDownloadFromBundleFile(const QUrl& bundle) = 0;
    // True when something was taken from the pasteboard.
    virtual bool acceptDrop(const Pasteboard& pasteboard) = 0;
    // Shows the queue window, raised and focused.
    virtual void showMainWindow() = 0;
};

} // namespace plovik
