#include "app/prompts/AlertQueue.h"

#include <QDialog>
#include <QTimer>

namespace plovik {

void AlertQueue::present(QDialog* dialog, Place place) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    if (place == Place::Next)
        waiting_.emplace_front(dialog);
    else
        waiting_.emplace_back(dialog);
    if (!current_)
        openNext();
}

void AlertQueue::openNext() {
    while (!waiting_.empty()) {
        QPointer<QDialog> next = waiting_.front();
        waiting_.pop_front();
        if (!next)
            continue;
        current_ = next;
        // Connected after the dialog's own answer handlers, so a follow-up question that an answer
        // presents (Place::Next) opens before the dialogs waiting behind.
        connect(next, &QDialog::finished, this, [this, dialog = next.data()] {
            if (current_ == dialog) {
                current_ = nullptr;
                openNext();
            }
        });
        // Deleted unanswered, as with its window: the next opens from the event loop, once that
        // window (and the dialogs on it) have gone.
        connect(next, &QObject::destroyed, this, [this] {
            if (!current_)
                QTimer::singleShot(0, this, [this] {
                    if (!current_)
                        openNext();
                });
        });
        next->open();
        return;
    }
}

} // namespace plovik
