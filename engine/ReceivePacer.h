#pragma once

#include <QtGlobal>
#include <chrono>

namespace plovik {

// Paces one connection to a receive rate: a bucket that fills at the rate, holds a twentieth of
// a second's worth (what a connection that waited on the server may take at once), and is
// emptied by every block taken in; a block is taken while the bucket holds anything, so the debt
// of a large block is paid off before the next. The connection's own thread only.
class ReceivePacer {
public:
    using Clock = std::chrono::steady_clock;

    // bytesPerSecond 0: no limit. A new rate keeps what the bucket holds, up to its new size.
    void setRate(qint64 bytesPerSecond, Clock::time_point now);
    qint64 rate() const { return rate_; }
    bool isLimited() const { return rate_ > 0; }

    // Whether a block may be taken in now.
    bool mayReceive(Clock::time_point now);
    void received(qint64 bytes) { level_ -= static_cast<double>(bytes); }
    // How long until a block may be taken in (zero when it may now).
    std::chrono::microseconds untilReady(Clock::time_point now);

    // The bucket's size: what a connection idle for a while may take in at once.
    static qint64 capacityFor(qint64 bytesPerSecond);

private:
    void refill(Clock::time_point now);

    qint64 rate_ = 0;
    double level_ = 0;
    Clock::time_point filled_{};
};

} // namespace plovik
