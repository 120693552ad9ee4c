/*
 * Reads the system clock unless an Override has stored a function in the shared static. Overrides
 * do not nest: destroying one clears the replacement and restores no earlier one.
 */
#include "common/Clock.h"

namespace plovik {

namespace {
std::function<QDateTime()>& replacement() {
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QDateTime Clock::now() {
    const std::function<QDateTime()>& clock = replacement();
    return clock ? clock() : QDateTime::currentDateTime();
}

Clock::Override::Override(std::function<QDateTime()> clock) {
    replacement() = std::move(clock);
}

Clock::Override::~Override() {
    replacement() = nullptr;
}

} // namespace plovik
