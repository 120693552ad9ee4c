#pragma once

#include <QtGlobal>
#include <map>
#include <vector>

namespace plovik {

// How long each running range has gone without a new byte, from what it had taken at each look of
// the transfer watch. A server that paces its answers in bursts (nginx's per-request rate limit)
// leaves a range silent between them; at the end of a download such a range holds every idle
// connection until its next burst. Not thread-safe: its owner looks under its own lock.
class RangeProgressWatch {
public:
    struct Look {
        const void* range;   // identifies the range while it runs
        qint64 lowerBound;   // with the identity: a new range at the same address is another range
        qint64 claimed;      // the end of what its transfer has taken so far
        qint64 runningForMs; // how long its transfer has been running
    };

    // Notes where the running ranges stand at `nowMs` (a steady clock); a range not among them
    // is forgotten.
    void look(const std::vector<Look>& running, qint64 nowMs);
    // Milliseconds from the look at which the range last had taken more than at the look before
    // (or was first seen) to the last look, never more than its transfer has run; 0 for a range
    // not seen.
    qint64 silentFor(const void* range) const;

private:
    struct Seen {
        qint64 lowerBound = 0;
        qint64 claimed = 0;
        qint64 sinceMs = 0; // the look at which it last had taken more, or was first seen
        qint64 silentMs = 0;
    };
    std::map<const void*, Seen> seen_;
};

} // namespace plovik
