#include "engine/RangeProgressWatch.h"

#include <algorithm>

namespace plovik {

void RangeProgressWatch::look(const std::vector<Look>& running, qint64 nowMs) {
    std::map<const void*, Seen> next;
    for (const Look& range : running) {
        const auto found = seen_.find(range.range);
        const bool known = found != seen_.end() && found->second.lowerBound == range.lowerBound &&
                           found->second.claimed <= range.claimed;
        Seen seen = known ? found->second
                          : Seen{range.lowerBound, range.claimed, nowMs, range.claimed, nowMs, nowMs, 0};
        if (seen.claimed != range.claimed) {
            seen.claimed = range.claimed;
            seen.sinceMs = nowMs;
        }
        // The rate counts from the first look that finds the answer's first bytes in.
        if (seen.firstClaimed == seen.lowerBound && range.claimed > seen.lowerBound) {
            seen.firstClaimed = range.claimed;
            seen.firstMs = nowMs;
        }
        seen.lastMs = nowMs;
        seen.silentMs = std::clamp<qint64>(nowMs - seen.sinceMs, 0, range.runningForMs);
        next.emplace(range.range, seen);
    }
    seen_ = std::move(next);
}

qint64 RangeProgressWatch::silentFor(const void* range) const {
    const auto found = seen_.find(range);
    return found == seen_.end() ? 0 : found->second.silentMs;
}

double RangeProgressWatch::rateSinceFirstLook(const void* range) const {
    const auto found = seen_.find(range);
    if (found == seen_.end())
        return -1;
    const Seen& seen = found->second;
    const qint64 span = seen.lastMs - seen.firstMs;
    if (span < minimumSpanMs)
        return -1;
    return static_cast<double>(seen.claimed - seen.firstClaimed) * 1000.0 / static_cast<double>(span);
}

} // namespace plovik
