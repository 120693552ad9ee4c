#pragma once

#include <QtGlobal>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace plovik {

class Speedometer;

class SpeedometerDelegate {
public:
    virtual void speedometerDetectedTimeout(Speedometer& speedometer, double secondsWithoutData) = 0;

    virtual ~SpeedometerDelegate() = default;
};

// Turns notes of arrived bytes into a current speed (the mean of the last interval speeds) and
// reports a recording download that has had only empty intervals for longer than its time-out.
// Thread-safe: bytes may be noted on a transfer thread while the main thread flushes and reads.
class Speedometer {
public:
    // Seconds on a monotonic clock; tests hand in a clock of their own.
    using Clock = std::function<double()>;
    static double steadySeconds();

    Speedometer(quint64 maxHistoryLength, double timeout, SpeedometerDelegate* delegate,
                Clock clock = &Speedometer::steadySeconds);

    void noteBytesReceived(qint64 bytes);
    // A transfer of the download waits for its speed limit, not for the server: the interval is
    // not one without data, however few bytes the limit let in.
    void noteHeldByLimit();
    void flushSpeedBuffer();
    qint64 bytesPerSecond() const;
    void startRecording();
    void stopRecording();

    qint64 speedHistorySum() const;
    double timeIntervalSinceSpeedStartDate() const;

    bool shouldRecord() const;
    double totalZeroByteTime() const;
    double totalDownloadTime() const;
    std::deque<qint64> speedHistory() const;
    quint64 maxHistoryLength() const { return maxHistoryLength_; }
    double timeout() const { return timeout_; }

private:
    mutable std::recursive_mutex mutex_;
    SpeedometerDelegate* delegate_;
    Clock clock_;
    quint64 maxHistoryLength_;
    double timeout_;
    bool shouldRecord_ = false;
    std::vector<qint64> speedHistory_; // empty, with nothing allocated, while not recording
    qint64 speedBuffer_ = 0;
    bool heldByLimit_ = false; // in the current interval
    double speedStartDate_;
    double totalZeroByteTime_ = 0;
    double totalDownloadTime_ = 0;
};

} // namespace plovik
