/*
 * Remembers the running build when the rating link is clicked; setIf only raises the stored
 * number, so an older build cannot lower it.
 */
#include "RatePlovikNotice.h"

#include "shell/BundleVersion.h"
#include "shell/PKMetricsManager.h"

namespace plovik {

void RatePlovikNotice::didClickThrough(const QUrl&) {
    const std::optional<QString> version = BundleVersion::current();
    PKMetricsManager::sharedManager().setIf(BundleVersion::intValue(version.value_or(QString())),
                                            PKMetricsManager::lastRated());
}

} // namespace plovik
