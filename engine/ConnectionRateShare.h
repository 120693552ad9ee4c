#pragma once

#include "engine/TransferRateLimits.h"

#include <atomic>

namespace plovik {

// The running connections of one download, which may be driven by several transfer drivers on
// several threads: each driver reports how many of its connections run (setRunning) and asks for
// the receive limit of each of them (perConnection), which it applies to its own handles on its
// own thread. The counts also go into the process-wide ones of TransferRateLimits.
class ConnectionRateShare {
public:
    explicit ConnectionRateShare(TransferRateLimits& limits = TransferRateLimits::shared())
        : limits_(limits) {}
    ConnectionRateShare(const ConnectionRateShare&) = delete;
    ConnectionRateShare& operator=(const ConnectionRateShare&) = delete;

    // One driver's part: its count of running connections, which it reports whenever the count
    // changes and sets back to 0 when it ends.
    class Part {
    public:
        explicit Part(ConnectionRateShare& share) : share_(share) {}
        ~Part() { setRunning(0); }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

        void setRunning(int running);
        // The limit for each connection now; 0 for none.
        qint64 perConnection() const { return share_.perConnection(); }

    private:
        ConnectionRateShare& share_;
        int running_ = 0;
    };

    int runningConnections() const { return running_.load(std::memory_order_relaxed); }
    qint64 perConnection() const { return limits_.connectionShare(runningConnections()); }

private:
    void addRunning(int delta);

    TransferRateLimits& limits_;
    std::atomic<int> running_{0};
};

} // namespace plovik
