#pragma once

#include <QObject>
#include <QPointer>
#include <deque>

class QDialog;

namespace plovik {

// The alerts and questions of one window, shown one at a time: a dialog presented while another
// is open waits until those before it have been answered, then opens. Each is opened with open()
// (window-modal over its parent, application-modal without one), never with a nested exec(), and
// deleted once closed; one deleted while it waits is left out.
class AlertQueue : public QObject {
    Q_OBJECT
public:
    // Next puts a dialog before the others waiting: the second step of a question already open.
    enum class Place { Last, Next };

    explicit AlertQueue(QObject* parent = nullptr) : QObject(parent) {}

    void present(QDialog* dialog, Place place = Place::Last);

    QDialog* current() const { return current_; }
    qsizetype waiting() const { return static_cast<qsizetype>(waiting_.size()); }

private:
    void openNext();

    QPointer<QDialog> current_;
    std::deque<QPointer<QDialog>> waiting_;
};

} // namespace plovik
