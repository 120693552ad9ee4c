#pragma once

#include "common/Error.h"
#include "queue/PKFolderChooser.h"
#include "window/PKUserInput.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace plovik {

// The questions of the queue window asked with dialogs on it, each window-modal and opened with
// open(): a line of text, a folder (as a bookmark, or for a download whose folder is gone), a
// warning alert with buttons, and errors. Without a window they are application-modal.
class DesktopPrompts : public PKUserInput, public PKFolderChooser {
public:
    explicit DesktopPrompts(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    std::optional<QString> promptUserWithBlockingAlert(const QString& prompt,
                                                       const QString& defaultValue) override;
    std::optional<QByteArray> askUserForDirectory() override;
    std::optional<QUrl> chooseFolder(const QString& message, const QString& title) override;

    // The index of the button chosen (0 for the first), or -1 when the alert was closed otherwise.
    int runAlert(const QString& message, const QString& informativeText, const QStringList& buttons);
    // Shows the error and returns at once.
    void presentError(const Error& error);

    // The title of the folder chooser of askUserForDirectory().
    static QString directoryPanelTitle() { return QStringLiteral("Pick a Directory"); }

private:
    std::optional<QUrl> runFolderPanel(const QString& title, const QString& message);

    QPointer<QWidget> window_;
};

} // namespace plovik
