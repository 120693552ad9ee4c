/*
 * Polls the termination state once a second after start(), and on the first tick that allows it
 * saves, then quits, once per object.
 */
#include "app/startup/AutomaticQuit.h"

#include "common/Log.h"
#include "window/AutomaticTermination.h"

#include <QTimer>

namespace plovik {

AutomaticQuit::AutomaticQuit(AutomaticTermination& termination, std::function<void()> saveAll,
                             std::function<void()> quit, QObject* parent)
    : QObject(parent), termination_(termination), saveAll_(std::move(saveAll)), quit_(std::move(quit)),
      timer_(new QTimer(this)) {
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &AutomaticQuit::check);
}

void AutomaticQuit::start() {
    timer_->start();
}

bool AutomaticQuit::check() {
    if (quitting_ || !termination_.isAllowed())
        return false;
    // Set before the callbacks run, so a check() made from inside saveAll_ returns false and does
    // not save twice.
    quitting_ = true;
    timer_->stop();
    PKLogInfo("Every download has finished and the window is hidden: quitting");
    saveAll_();
    quit_();
    return true;
}

} // namespace plovik
