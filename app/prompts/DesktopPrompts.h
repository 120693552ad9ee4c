#pragma once

#include "app/prompts/AlertQueue.h"
#include "common/Error.h"
#include "queue/PKFolderChooser.h"
#include "window/PKUserInput.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QFileDialog;

namespace plovik {

// The questions of the queue window asked with dialogs on it, each window-modal and opened with
// open(): a line of text, a folder (as a bookmark, or for a download whose folder is gone), a
// warning alert with buttons, and errors. Without a window they are application-modal. They go
// through the window's alert queue, so one is shown at a time, in the order asked. The answers
// go to completions once the user has answered; the event loop runs on meanwhile.
class DesktopPrompts : public PKUserInput, public PKFolderChooser {
public:
    explicit DesktopPrompts(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    void promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                             std::function<void(std::optional<QString> text)> completion) override;
    void askUserForDirectory(std::function<void(std::optional<QByteArray> bookmark)> completion) override;
    // For a download whose folder is gone: why, in an alert, then the folder.
    void chooseFolder(const QString& message, const QString& title,
                      std::function<void(std::optional<QUrl> folder)> completion) override;

    // completion gets the index of the button chosen (0 for the first), or -1 when the alert was
    // closed otherwise.
    void showAlert(const QString& message, const QString& informativeText, const QStringList& buttons,
                   std::function<void(int button)> completion);
    // Shows the error and returns at once.
    void presentError(const Error& error);

    // Where every dialog of the window waits for its turn (other alerts, such as the version
    // check's, are presented here as well).
    AlertQueue& alerts() { return alerts_; }

    // The title of the folder chooser of askUserForDirectory().
    static QString directoryPanelTitle() { return QStringLiteral("Pick a Directory"); }

private:
    QFileDialog* folderPanel(const QString& title);

    QPointer<QWidget> window_;
    AlertQueue alerts_;
};

} // namespace plovik
