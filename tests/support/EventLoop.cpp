/*
 * Two ways of waiting share one polling loop: spinning turns the calling thread's event loop
 * between polls, while holding only sleeps. The gap meter works apart from them, with a timer that
 * can fire only while the event loop turns.
 */
#include "EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace plovik::test {

namespace {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, bool turnEventLoop) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // done() is asked before the clock, so a condition that already holds gives true even with
        // a zero time-out.
        if (timer.elapsed() > timeout.count())
            return false;
        if (turnEventLoop)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return waitUntil(done, timeout, true);
}

void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

bool holdUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return waitUntil(done, timeout, false);
}

EventLoopGapMeter::EventLoopGapMeter() {
    // The gap is noted when a tick arrives: after a 200 ms block the next tick records about 200.
    // A block still going on is not yet in longest_.
    QObject::connect(&ticker_, &QTimer::timeout,
                     [this] { longest_ = std::max(longest_, sinceTick_.restart()); });
    sinceTick_.start();
    ticker_.start(10);
}

void EventLoopGapMeter::restart() {
    longest_ = 0;
    sinceTick_.restart();
}

} // namespace plovik::test
