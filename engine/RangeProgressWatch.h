#pragma once

#include <QtGlobal>
#include <map>
#include <vector>

namespace plovik {

// What each running range has taken between the looks of the transfer watch. Two things are read
// from it: how long a range has gone without a byte (a server that paces its answers in bursts
// leaves a range silent between them, which at the end of a download holds every idle connection
// until its next burst), and its rate since its answer's first bytes came in, past the burst a
// server may send at the start of every answer (nginx's rate limit does), so that a slow answer
// shows as slow within a few looks. Not thread-safe: its owner looks under its own lock.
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
    // Bytes a second from the first look that found bytes of the range's answer in (or the first
    // look, while none came) to the last one; -1 for a range not seen, or seen for less than
    // minimumSpanMs since.
    double rateSinceFirstLook(const void* range) const;
    static constexpr qint64 minimumSpanMs = 100;

private:
    struct Seen {
        qint64 lowerBound = 0;
        qint64 firstClaimed = 0;
        qint64 firstMs = 0;
        qint64 claimed = 0;
        qint64 sinceMs = 0; // the look at which it last had taken more, or was first seen
        qint64 lastMs = 0;
        qint64 silentMs = 0;
    };
    std::map<const void*, Seen> seen_;
};

} // namespace plovik
