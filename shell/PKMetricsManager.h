#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace plovik {

class UserDefaults;

// Usage counters (launches, drops, browser-extension adds), kept as one dictionary under the
// setting "Metrics". They never leave the machine; they decide which hints are shown.
class PKMetricsManager {
public:
    // Counter names.
    static QString appLaunches() { return QStringLiteral("AppLaunches"); }
    static QString dragAndDrops() { return QStringLiteral("DragAndDrops"); }
    static QString browserExtAdds() { return QStringLiteral("BrowserExtAdds"); }
    static QString lastRated() { return QStringLiteral("LastRated"); }

    // Over the standard settings; safe against concurrent first calls.
    static PKMetricsManager& sharedManager();

    explicit PKMetricsManager(UserDefaults& defaults);

    // A copy of the stored (or registered) dictionary; none when there is no dictionary.
    std::optional<QVariantMap> currentMetrics() const;
    // Adds amount to the counter (absent counts as 0), stores it and answers the new value.
    qint64 incrementAndGet(const QString& key, qint64 amount = 1);
    qint64 integerValueFor(const QString& key) const;
    // Stores value when the counter is absent or smaller; answers whether it stored.
    bool setIf(qint64 value, const QString& greaterThanCurrentKey);

private:
    void store(const QVariantMap& metrics);

    UserDefaults& defaults_;
};

} // namespace plovik
