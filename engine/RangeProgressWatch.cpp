/*
 * Each look builds a new map from the running ranges, carrying over when each last advanced;
 * silentFor() answers from the latest look.
 */
#include "engine/RangeProgressWatch.h"

#include <algorithm>

namespace plovik {

void RangeProgressWatch::look(const std::vector<Look>& running, qint64 nowMs) {
    std::map<const void*, Seen> next;
    for (const Look& range : running) {
        const auto found = seen_.find(range.range);
        // A claimed end that moved backwards also counts as a new range, and its silence starts at
        // zero.
        const bool known = found != seen_.end() && found->second.lowerBound == range.lowerBound &&
                           found->second.claimed <= range.claimed;
        Seen seen = known ? found->second : Seen{range.lowerBound, range.claimed, nowMs, 0};
        if (seen.claimed != range.claimed) {
            seen.claimed = range.claimed;
            seen.sinceMs = nowMs;
        }
        // Last advanced at 1000, looked at 6000: 5000 ms silent, but 2000 if the transfer has run
        // for only 2000.
        seen.silentMs = std::clamp<qint64>(nowMs - seen.sinceMs, 0, range.runningForMs);
        next.emplace(range.range, seen);
    }
    seen_ = std::move(next);
}

qint64 RangeProgressWatch::silentFor(const void* range) const {
    const auto found = seen_.find(range);
    return found == seen_.end() ? 0 : found->second.silentMs;
}

} // namespace plovik
