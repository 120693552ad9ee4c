#include "engine/ReceivePacer.h"

#include <algorithm>
#include <cmath>

namespace plovik {

namespace {

constexpr qint64 smallestCapacity = 1024;
constexpr qint64 capacityFractionOfRate = 20; // 50 ms

} // namespace

qint64 ReceivePacer::capacityFor(qint64 bytesPerSecond) {
    return std::max(smallestCapacity, bytesPerSecond / capacityFractionOfRate);
}

void ReceivePacer::setRate(qint64 bytesPerSecond, Clock::time_point now) {
    refill(now);
    const bool wasLimited = isLimited();
    rate_ = std::max<qint64>(0, bytesPerSecond);
    // A fresh limit lets the first block in at once and nothing more until it is paid for.
    if (!wasLimited)
        level_ = 1;
    level_ = std::min(level_, static_cast<double>(capacityFor(rate_)));
    filled_ = now;
}

void ReceivePacer::refill(Clock::time_point now) {
    if (!isLimited() || now <= filled_)
        return;
    const double seconds = std::chrono::duration<double>(now - filled_).count();
    level_ = std::min(level_ + seconds * static_cast<double>(rate_), static_cast<double>(capacityFor(rate_)));
    filled_ = now;
}

bool ReceivePacer::mayReceive(Clock::time_point now) {
    if (!isLimited())
        return true;
    refill(now);
    return level_ > 0;
}

std::chrono::microseconds ReceivePacer::untilReady(Clock::time_point now) {
    if (mayReceive(now))
        return std::chrono::microseconds(0);
    // One byte's worth more than the debt, so that the bucket holds something then.
    const double seconds = (1.0 - level_) / static_cast<double>(rate_);
    return std::chrono::microseconds(static_cast<qint64>(std::ceil(seconds * 1e6)));
}

} // namespace plovik
