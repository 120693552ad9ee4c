#include "app/prompts/DesktopPrompts.h"

#include "app/prompts/TextPromptDialog.h"
#include "app/prompts/WindowModal.h"
#include "platform/Bookmark.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace plovik {

std::optional<QString> DesktopPrompts::promptUserWithBlockingAlert(const QString& prompt,
                                                                   const QString& defaultValue) {
    TextPromptDialog dialog(prompt, defaultValue, window_);
    if (runWindowModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.text();
}

std::optional<QUrl> DesktopPrompts::runFolderPanel(const QString& title, const QString& message) {
    QFileDialog panel(window_, title);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (!message.isEmpty())
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel.setObjectName(QStringLiteral("folderPanel"));
    if (runWindowModal(panel) != QDialog::Accepted || panel.selectedUrls().isEmpty())
        return std::nullopt;
    return panel.selectedUrls().first();
}

std::optional<QByteArray> DesktopPrompts::askUserForDirectory() {
    const std::optional<QUrl> folder = runFolderPanel(directoryPanelTitle(), {});
    if (!folder)
        return std::nullopt;
    Error error;
    const QByteArray bookmark = Bookmark::bookmarkData(*folder, Bookmark::CreationWithSecurityScope, &error);
    if (bookmark.isEmpty()) {
        presentError(error);
        return std::nullopt;
    }
    return bookmark;
}

std::optional<QUrl> DesktopPrompts::chooseFolder(const QString& message, const QString& title) {
    if (!message.isEmpty() && window_) {
        // The message says why a folder is asked for; the file dialog has no room for it.
        QMessageBox why(QMessageBox::Information, title, message, QMessageBox::Ok, window_);
        runWindowModal(why);
    }
    return runFolderPanel(title, message);
}

int DesktopPrompts::runAlert(const QString& message, const QString& informativeText,
                             const QStringList& buttons) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Plovik"), message, QMessageBox::NoButton,
                      window_);
    alert.setInformativeText(informativeText);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPushButton* button =
            alert.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            alert.setDefaultButton(button);
        added.append(button);
    }
    runWindowModal(alert);
    return static_cast<int>(added.indexOf(alert.clickedButton()));
}

void DesktopPrompts::presentError(const Error& error) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Plovik"),
                                  error.localizedDescription(), QMessageBox::Ok, window_);
    alert->setInformativeText(error.recoverySuggestion());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
}

} // namespace plovik
