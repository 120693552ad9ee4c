/*
 * Turns a new version alert into a message box without blocking the caller, and reports the user's
 * choice through a callback as a single yes or no.
 */
#include "app/notices/NewVersionAlertPresenter.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace plovik {

void NewVersionAlertPresenter::showNewVersionAlert(const NewVersionAlert& alert,
                                                   std::function<void(bool getLatest)> answered) {
    auto* box = new QMessageBox(QMessageBox::Information, alert.messageText, alert.messageText,
                                QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("NewVersionAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(alert.informativeText);
    QPushButton* getLatest = box->addButton(alert.getLatestButton, QMessageBox::AcceptRole);
    box->addButton(alert.notNowButton, QMessageBox::RejectRole);
    box->setDefaultButton(getLatest);
    // Compares the clicked button with getLatest, so Not Now and Escape both answer false. The
    // callback is captured by copy because the box stays open after this method has returned.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, getLatest, answered] { answered(box->clickedButton() == getLatest); });
    if (present_)
        present_(box);
    else
        box->open();
}

void NewVersionAlertPresenter::openURL(const QUrl& page) {
    QDesktopServices::openUrl(page);
}

} // namespace plovik
