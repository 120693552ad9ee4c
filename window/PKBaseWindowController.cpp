/*
 * Holds references to a list and a view it does not own, and drives two virtual tick methods from
 * timers that windowDidLoad starts.
 */
#include "window/PKBaseWindowController.h"

#include <QTimer>

namespace plovik {

PKBaseWindowController::PKBaseWindowController(RemoteFilesArrayController& list, QueueWindowView& view,
                                               QObject* parent)
    : QObject(parent), list_(list), view_(view) {}

PKBaseWindowController::~PKBaseWindowController() = default;

void PKBaseWindowController::windowDidLoad() {
    // The timers are children of this controller and are deleted with it. Call once: another call
    // would start a second pair.
    oneSecondTick_ = new QTimer(this);
    oneSecondTick_->setInterval(1000);
    connect(oneSecondTick_, &QTimer::timeout, this, [this] { everyOneSecond(); });
    oneSecondTick_->start();
    tenSecondTick_ = new QTimer(this);
    tenSecondTick_->setInterval(10000);
    connect(tenSecondTick_, &QTimer::timeout, this, [this] { everyTenSeconds(); });
    tenSecondTick_->start();
}

} // namespace plovik
