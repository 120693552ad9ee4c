/*
 * Turns a part's new count into a change to both totals.
 */
#include "engine/ConnectionRateShare.h"

namespace plovik {

void ConnectionRateShare::addRunning(int delta) {
    running_.fetch_add(delta, std::memory_order_relaxed);
    limits_.addRunningConnections(delta);
}

void ConnectionRateShare::Part::setRunning(int running) {
    if (running == running_)
        return;
    // Going from 3 to 5 adds 2; the destructor's 0 then subtracts 5.
    share_.addRunning(running - running_);
    running_ = running;
}

} // namespace plovik
