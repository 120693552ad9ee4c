#pragma once

#include <QtGlobal>
#include <atomic>

namespace plovik {

class UserDefaults;

// The receive-rate limits of the process: one for all transfers together and one that each
// download has on its own (bytes per second, 0 for none), with the count of connections running
// under them. Each connection receives at most its share of both (connectionShare), which the
// transfer drivers recompute as connections start and end. Every member may be used from any
// thread.
class TransferRateLimits {
public:
    static TransferRateLimits& shared();

    qint64 overallLimit() const { return overall_.load(std::memory_order_relaxed); }
    void setOverallLimit(qint64 bytesPerSecond);
    qint64 perDownloadLimit() const { return perDownload_.load(std::memory_order_relaxed); }
    void setPerDownloadLimit(qint64 bytesPerSecond);

    // Connections of every download that are receiving now, kept by the drivers.
    int runningConnections() const { return running_.load(std::memory_order_relaxed); }
    void addRunningConnections(int delta) { running_.fetch_add(delta, std::memory_order_relaxed); }

    // The receive limit of one of downloadConnections running connections of a download while
    // allConnections run in the process: the smaller of the overall and the per-download share,
    // never below one byte per second; 0 when neither limit is set.
    static qint64 connectionShare(qint64 overallLimit, int allConnections, qint64 perDownloadLimit,
                                  int downloadConnections);
    qint64 connectionShare(int downloadConnections) const;

    // Both limits from the stored settings (kibibytes per second), now and at every change of them.
    void followDefaults(UserDefaults& defaults);
    void applyDefaults(const UserDefaults& defaults);

private:
    std::atomic<qint64> overall_{0};
    std::atomic<qint64> perDownload_{0};
    std::atomic<int> running_{0};
};

} // namespace plovik
