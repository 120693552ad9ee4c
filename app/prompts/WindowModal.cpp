/*
 * Makes an asynchronously opened dialog look like a blocking call by running a local event loop
 * until it finishes or is destroyed.
 */
#include "app/prompts/WindowModal.h"

#include <QDialog>
#include <QEventLoop>
#include <QPointer>

namespace plovik {

int runWindowModal(QDialog& dialog) {
    QPointer<QDialog> guard(&dialog);
    QEventLoop wait;
    const QMetaObject::Connection finished =
        QObject::connect(&dialog, &QDialog::finished, &wait, &QEventLoop::quit);
    const QMetaObject::Connection destroyed =
        QObject::connect(&dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.open();
    // A dialog that closed during open() has already sent finished, and a loop entered after that
    // would miss it.
    if (dialog.isVisible())
        wait.exec();
    // Destroyed while waiting: dialog must not be touched any more.
    if (!guard)
        return QDialog::Rejected;
    QObject::disconnect(finished);
    QObject::disconnect(destroyed);
    return dialog.result();
}

} // namespace plovik
