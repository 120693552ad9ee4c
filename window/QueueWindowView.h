#pragma once

#include "common/Error.h"
#include "engine/RemoteFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace plovik {

class AddSheetModel;

// What the queue window controller needs of the window a front end shows for it (the desktop
// window, the terminal). Every call comes on the main thread. Questions to the user do not wait
// for the answer: they hand it to their completion later (or at once), exactly once.
class QueueWindowView {
public:
    virtual ~QueueWindowView() = default;

    virtual bool isWindowVisible() const = 0;
    virtual void setCanHide(bool canHide) = 0;
    // The start/pause control's label and whether it is pushed in.
    virtual void setStartStopControl(const QString& label, bool on) = 0;
    virtual void presentError(const Error& error) = 0;
    // A warning alert; completion gets the index of the button chosen (0 for the first), or -1.
    virtual void showAlert(const QString& message, const QString& informativeText, const QStringList& buttons,
                           std::function<void(int button)> completion) = 0;
    // The arranged row a command was invoked on (a row's context menu), when there is one. The
    // selection itself is the list's (RemoteFilesArrayController::selectedObjects): the view sets
    // it there and follows its selectionChanged.
    virtual std::optional<qsizetype> clickedRow() const { return std::nullopt; }
    // Refreshes the status line of every shown download; once a second.
    virtual void updateTransferStatus() = 0;
    virtual void deliverNotification(const QString& title, const QString& informativeText) = 0;
    virtual void revealFiles(const QList<QUrl>& files) = 0;
    // An open panel for ".pkdownload" bundles; completion gets none when cancelled.
    virtual void chooseBundleFiles(std::function<void(QList<QUrl> bundles)> completion) = 0;
    // Shows the add sheet, which the front end ends with its finish() or cancel().
    virtual void showAddSheet(AddSheetModel& sheet) = 0;
    // Lets the front end adjust a new add sheet before it is used (folder, connections).
    virtual void prepareAddSheet(AddSheetModel& sheet) { (void)sheet; }
    // An HTML page where a file was expected: completion gets how the browser opened on it ended
    // (PKBrowserEndReason) and, when it caught a download, that record.
    // Shows the window in front of the others.
    virtual void bringToFront() {}
    virtual void
    openBrowserFor(const RemoteFilePtr& file,
                   std::function<void(quint64 reason, RemoteFilePtr replacement)> completion) = 0;
};

} // namespace plovik
