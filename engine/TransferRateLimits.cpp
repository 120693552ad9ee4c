/*
 * Holds the two limits as non-negative bytes per second and divides them by connection counts to
 * get what one connection may receive. The settings feed both limits, at once and after each
 * change of their keys. The atomics are read separately, so a share may mix values from just
 * before and after a change.
 */
#include "engine/TransferRateLimits.h"

#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QObject>
#include <algorithm>

namespace plovik {

namespace {

// A set limit never yields 0, which would mean no limit: 3 bytes among 8 connections give 1. A
// count below 1 is taken as 1, which also avoids dividing by zero.
qint64 share(qint64 limit, int connections) {
    if (limit <= 0)
        return 0;
    return std::max<qint64>(1, limit / std::max(1, connections));
}

qint64 bytesPerSecond(const UserDefaults& defaults, const QString& key) {
    return std::max<qint64>(0, defaults.integer(key)) * 1024;
}

} // namespace

TransferRateLimits& TransferRateLimits::shared() {
    static TransferRateLimits limits;
    return limits;
}

void TransferRateLimits::setOverallLimit(qint64 bytesPerSecond) {
    overall_.store(std::max<qint64>(0, bytesPerSecond), std::memory_order_relaxed);
}

void TransferRateLimits::setPerDownloadLimit(qint64 bytesPerSecond) {
    perDownload_.store(std::max<qint64>(0, bytesPerSecond), std::memory_order_relaxed);
}

qint64 TransferRateLimits::connectionShare(qint64 overallLimit, int allConnections, qint64 perDownloadLimit,
                                           int downloadConnections) {
    const qint64 overall = share(overallLimit, allConnections);
    const qint64 perDownload = share(perDownloadLimit, downloadConnections);
    // A 0 must not win the minimum, so the other share is taken. With both set, 1000 over 4 and
    // 600 over 2 give min(250, 300) = 250.
    if (overall == 0 || perDownload == 0)
        return std::max(overall, perDownload);
    return std::min(overall, perDownload);
}

qint64 TransferRateLimits::connectionShare(int downloadConnections) const {
    return connectionShare(overallLimit(), runningConnections(), perDownloadLimit(), downloadConnections);
}

void TransferRateLimits::applyDefaults(const UserDefaults& defaults) {
    setOverallLimit(bytesPerSecond(defaults, SettingsKey::overallDownloadRateLimit()));
    setPerDownloadLimit(bytesPerSecond(defaults, SettingsKey::downloadRateLimit()));
}

void TransferRateLimits::followDefaults(UserDefaults& defaults) {
    applyDefaults(defaults);
    // The connection ends with defaults, but this object must outlive it. Each call adds another
    // connection.
    QObject::connect(&defaults, &UserDefaults::changed, &defaults, [this, &defaults](const QString& key) {
        if (key == SettingsKey::overallDownloadRateLimit() || key == SettingsKey::downloadRateLimit())
            applyDefaults(defaults);
    });
}

} // namespace plovik
