/*
 * Builds the folder chooser and the alerts of the preferences. Each dialog is created on the heap,
 * deletes itself on closing and is shown without blocking, so these functions return before the
 * user has answered and work that depends on the answer belongs in the callback. folderBookmark()
 * differs in returning its result directly, going through presentError() when it fails.
 */
#include "app/preferences/PreferencesPanels.h"

#include "common/Error.h"
#include "platform/Bookmark.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace plovik {

void PreferencesPanels::chooseFolder(QWidget* parent, const QString& title, bool showHiddenFolders,
                                     std::function<void(const QString& path)> chosen) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (showHiddenFolders)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    // The callback is moved into the connection because chooseFolder() has long returned when the
    // dialog is accepted.
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty())
            chosen(files.constFirst());
    });
    dialog->open();
}

QByteArray PreferencesPanels::folderBookmark(QWidget* parent, const QString& path) {
    Error error;
    const QByteArray bookmark =
        Bookmark::bookmarkData(QUrl::fromLocalFile(path), Bookmark::CreationWithSecurityScope, &error);
    // Empty data is the sign of failure. The caller gets it back while the alert is still open, so
    // it must check for it before storing the bookmark.
    if (bookmark.isEmpty())
        presentError(parent, error);
    return bookmark;
}

void PreferencesPanels::presentError(QWidget* parent, const Error& error) {
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), error.localizedDescription(),
                                  QMessageBox::Ok, parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(error.recoverySuggestion());
    alert->open();
}

void PreferencesPanels::confirmReset(QWidget* parent, std::function<void()> confirmed) {
    auto* alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QStringLiteral("Reset Settings?"));
    alert->setInformativeText(QStringLiteral("All custom settings including metrics will be lost."));
    QPushButton* reset = alert->addButton(QStringLiteral("Reset"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(reset);
    // Escape and closing the alert count as pressing Cancel, so clickedButton() is then not the
    // reset button.
    alert->setEscapeButton(cancel);
    // finished() comes for either button, and its result code is not a plain accepted or rejected
    // with custom buttons, so the handler compares the button itself.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, reset, confirmed = std::move(confirmed)] {
        if (alert->clickedButton() == reset)
            confirmed();
    });
    alert->open();
}

} // namespace plovik
