#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

namespace plovik::test {

// Spins the main event loop until done() holds or the time-out passes; true when done() held.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Spins the main event loop for the given time.
void spinFor(std::chrono::milliseconds duration);

// Waits until done() holds or the time-out passes without turning the event loop, so that what
// other threads do meanwhile must not wait for the main thread; true when done() held.
bool holdUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// How long the main event loop is ever kept from turning: a timer every 10 ms notes the longest
// gap between its ticks, from the meter's making (or restart()) on. Main thread.
class EventLoopGapMeter {
public:
    EventLoopGapMeter();
    qint64 longestGapMs() const { return longest_; }
    void restart();

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
};

} // namespace plovik::test
