/*
 * Keeps the counters together in one map under a single settings key. Each write reads the whole
 * map, changes one entry and stores the map again, so the other counters survive.
 */
#include "PKMetricsManager.h"

#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <limits>

namespace plovik {

PKMetricsManager& PKMetricsManager::sharedManager() {
    static PKMetricsManager manager(UserDefaults::standard());
    return manager;
}

PKMetricsManager::PKMetricsManager(UserDefaults& defaults) : defaults_(defaults) {}

std::optional<QVariantMap> PKMetricsManager::currentMetrics() const {
    // A stored value of another type counts as no metrics, and the next write replaces it with a
    // map.
    const QVariant stored = defaults_.object(SettingsKey::metrics());
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

void PKMetricsManager::store(const QVariantMap& metrics) {
    defaults_.setObject(SettingsKey::metrics(), metrics);
}

qint64 PKMetricsManager::incrementAndGet(const QString& key, qint64 amount) {
    QVariantMap metrics = currentMetrics().value_or(QVariantMap());
    qint64 value = 0;
    // A counter edited to the edge of the range stays there instead of wrapping.
    if (__builtin_add_overflow(metrics.value(key).toLongLong(), amount, &value))
        value = amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    metrics.insert(key, value);
    store(metrics);
    return value;
}

qint64 PKMetricsManager::integerValueFor(const QString& key) const {
    // An absent entry reads as 0, so callers cannot tell a counter never written from one at 0.
    return currentMetrics().value_or(QVariantMap()).value(key).toLongLong();
}

bool PKMetricsManager::setIf(qint64 value, const QString& greaterThanCurrentKey) {
    QVariantMap metrics = currentMetrics().value_or(QVariantMap());
    const QVariant current = metrics.value(greaterThanCurrentKey);
    // An absent key ranks lowest, so that a first value of 0 or below is still stored. With 5
    // stored, a value of 5 returns false and writes nothing, while 6 replaces it.
    const qint64 currentValue = current.isValid() ? current.toLongLong() : std::numeric_limits<qint64>::min();
    if (currentValue >= value)
        return false;
    metrics.insert(greaterThanCurrentKey, value);
    store(metrics);
    return true;
}

} // namespace plovik
