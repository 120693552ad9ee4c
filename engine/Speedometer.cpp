/*
 * Gathers received bytes over an interval and turns them into speed samples each time
 * flushSpeedBuffer finds the interval long enough. The flush has to be called repeatedly from
 * outside, as nothing here runs on its own. Samples, empty time and download time grow only while
 * recording. One recursive mutex guards this state, and the delegate is called with it released.
 */
#include "engine/Speedometer.h"

#include <chrono>
#include <utility>

namespace plovik {

double Speedometer::steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The start time calls clock_, so clock_ must stay declared before speedStartDate_ in the class.
Speedometer::Speedometer(quint64 maxHistoryLength, double timeout, SpeedometerDelegate* delegate, Clock clock)
    : delegate_(delegate), clock_(std::move(clock)), maxHistoryLength_(maxHistoryLength), timeout_(timeout),
      speedStartDate_(clock_()) {}

void Speedometer::noteBytesReceived(qint64 bytes) {
    std::lock_guard lock(mutex_);
    speedBuffer_ += bytes;
}

void Speedometer::noteHeldByLimit() {
    std::lock_guard lock(mutex_);
    heldByLimit_ = true;
}

void Speedometer::flushSpeedBuffer() {
    double zeroByteTime = 0;
    {
        std::lock_guard lock(mutex_);
        const double now = clock_();
        const double elapsed = now - speedStartDate_;
        // Too early a call leaves bytes and the held flag in place for the next flush.
        if (elapsed <= 0.5)
            return;
        const qint64 bytes = speedBuffer_;
        speedBuffer_ = 0;
        const bool held = std::exchange(heldByLimit_, false);
        speedStartDate_ = now;
        // 1000 bytes in 2 seconds give 500. The fraction is dropped, so 1 byte in 2 seconds gives
        // 0 and counts as an empty interval below.
        const auto speed = static_cast<qint64>(static_cast<double>(bytes) / elapsed);
        if (shouldRecord_) {
            speedHistory_.push_back(speed);
            if (speedHistory_.size() >= maxHistoryLength_)
                speedHistory_.erase(speedHistory_.begin());
        }
        if (shouldRecord_ && speed == 0 && !held)
            totalZeroByteTime_ += elapsed;
        else
            totalZeroByteTime_ = 0;
        if (shouldRecord_)
            totalDownloadTime_ += elapsed;
        zeroByteTime = totalZeroByteTime_;
    }
    // The delegate's reaction (failing the record) stops the recording, which takes the lock.
    if (zeroByteTime > timeout_) {
        if (delegate_)
            delegate_->speedometerDetectedTimeout(*this, zeroByteTime);
        std::lock_guard lock(mutex_);
        // Starting from zero again means the next report needs another full time-out of empty
        // intervals.
        totalZeroByteTime_ = 0;
    }
}

qint64 Speedometer::speedHistorySum() const {
    std::lock_guard lock(mutex_);
    qint64 sum = 0;
    for (qint64 sample : speedHistory_)
        sum = static_cast<qint64>(static_cast<double>(sum) + static_cast<double>(sample));
    return sum;
}

qint64 Speedometer::bytesPerSecond() const {
    std::lock_guard lock(mutex_);
    if (speedHistory_.empty())
        return 0;
    // speedHistorySum locks the mutex a second time, which only a recursive mutex allows.
    return static_cast<qint64>(static_cast<quint64>(speedHistorySum()) / speedHistory_.size());
}

double Speedometer::timeIntervalSinceSpeedStartDate() const {
    std::lock_guard lock(mutex_);
    return clock_() - speedStartDate_;
}

void Speedometer::startRecording() {
    std::lock_guard lock(mutex_);
    // Idle time before recording must not stretch the first interval and lower its speed.
    speedStartDate_ = clock_();
    shouldRecord_ = true;
}

void Speedometer::stopRecording() {
    std::lock_guard lock(mutex_);
    // The accumulated times stay readable after the stop.
    speedHistory_ = {};
    shouldRecord_ = false;
}

bool Speedometer::shouldRecord() const {
    std::lock_guard lock(mutex_);
    return shouldRecord_;
}

double Speedometer::totalZeroByteTime() const {
    std::lock_guard lock(mutex_);
    return totalZeroByteTime_;
}

double Speedometer::totalDownloadTime() const {
    std::lock_guard lock(mutex_);
    return totalDownloadTime_;
}

std::deque<qint64> Speedometer::speedHistory() const {
    std::lock_guard lock(mutex_);
    return {speedHistory_.begin(), speedHistory_.end()};
}

} // namespace plovik
