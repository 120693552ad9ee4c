/*
 * Asks questions in dialogs that are created on the heap, parented to window_ and handed to
 * alerts_, which decides when they appear. The asking methods return without an answer; a lambda
 * connected to the dialog's finished signal turns its result into a value for the completion. A
 * refusal or a failure arrives as an empty optional, so a caller waiting on the answer is still
 * told. The folder question of chooseFolder() takes two dialogs, the second built when the first
 * is closed.
 */
#include "app/prompts/DesktopPrompts.h"

#include "app/prompts/TextPromptDialog.h"
#include "platform/Bookmark.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace plovik {

void DesktopPrompts::promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                                         std::function<void(std::optional<QString>)> completion) {
    auto* dialog = new TextPromptDialog(prompt, defaultValue, window_);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        // An accepted but empty field gives an optional holding an empty string, which callers can
        // tell from the nullopt of a cancelled prompt.
        completion(result == QDialog::Accepted ? std::optional<QString>(dialog->text()) : std::nullopt);
    });
    alerts_.present(dialog);
}

QFileDialog* DesktopPrompts::folderPanel(const QString& title) {
    auto* panel = new QFileDialog(window_, title);
    panel->setObjectName(QStringLiteral("folderPanel"));
    panel->setFileMode(QFileDialog::Directory);
    // ShowDirsOnly goes with the Directory mode set above, so files are neither listed nor
    // selectable.
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    return panel;
}

void DesktopPrompts::askUserForDirectory(std::function<void(std::optional<QByteArray>)> completion) {
    QFileDialog* panel = folderPanel(directoryPanelTitle());
    QObject::connect(panel, &QDialog::finished, panel, [this, panel, completion](int result) {
        if (result != QDialog::Accepted || panel->selectedUrls().isEmpty()) {
            completion(std::nullopt);
            return;
        }
        Error error;
        const QByteArray bookmark = Bookmark::bookmarkData(panel->selectedUrls().first(),
                                                           Bookmark::CreationWithSecurityScope, &error);
        if (bookmark.isEmpty()) {
            // The error is queued before the completion runs, so an alert that the completion
            // itself adds in the ordinary way is asked for after it.
            presentError(error);
            completion(std::nullopt);
            return;
        }
        completion(bookmark);
    });
    alerts_.present(panel);
}

void DesktopPrompts::chooseFolder(const QString& message, const QString& title,
                                  std::function<void(std::optional<QUrl>)> completion) {
    auto* why = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::Ok, window_);
    why->setObjectName(QStringLiteral("folderGoneAlert"));
    // The result of the alert is ignored: OK and closing it both lead to the folder panel, where
    // the user can still cancel.
    QObject::connect(why, &QDialog::finished, why, [this, title, completion] {
        QFileDialog* panel = folderPanel(title);
        QObject::connect(panel, &QDialog::finished, panel, [panel, completion](int result) {
            if (result != QDialog::Accepted || panel->selectedUrls().isEmpty()) {
                completion(std::nullopt);
                return;
            }
            QUrl folder = panel->selectedUrls().first();
            // The trailing slash marks the path as a folder: QUrl::resolved() would otherwise
            // replace its last segment. "/home/a/Files" becomes "/home/a/Files/", while "/" stays
            // as it is.
            if (!folder.path().endsWith(QLatin1Char('/')))
                folder.setPath(folder.path() + QLatin1Char('/'));
            completion(folder);
        });
        // The second step of the same question: before any alert waiting behind it.
        alerts_.present(panel, AlertQueue::Place::Next);
    });
    alerts_.present(why);
}

void DesktopPrompts::showAlert(const QString& message, const QString& informativeText,
                               const QStringList& buttons, std::function<void(int)> completion) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Plovik"), message,
                                  QMessageBox::NoButton, window_);
    alert->setInformativeText(informativeText);
    // Keeps the buttons in the caller's order, because QMessageBox arranges them by role and
    // platform. The index reported below is a position in this list, and indexOf() gives -1 for a
    // button that is not in it.
    auto added = std::make_shared<QList<QAbstractButton*>>();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPushButton* button =
            alert->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            alert->setDefaultButton(button);
        added->append(button);
    }
    QObject::connect(alert, &QDialog::finished, alert, [alert, added, completion](int) {
        completion(static_cast<int>(added->indexOf(alert->clickedButton())));
    });
    alerts_.present(alert);
}

void DesktopPrompts::presentError(const Error& error) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Plovik"),
                                  error.localizedDescription(), QMessageBox::Ok, window_);
    alert->setInformativeText(error.recoverySuggestion());
    alert->setObjectName(QStringLiteral("errorAlert"));
    alerts_.present(alert);
}

} // namespace plovik
