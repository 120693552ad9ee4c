/*
 * Both functions work from their arguments alone: transition() turns a state and the list's counts
 * into at most one move, and control() turns a state into a label and pushed-in flag. Nothing is
 * stored here, so applying the result is left to the caller.
 */
#include "window/QueueWindowStateRule.h"

#include "common/States.h"

namespace plovik {

std::optional<QueueWindowStateRule::Transition> QueueWindowStateRule::transition(int current, Counts counts) {
    const bool nothingWaitsOrRuns = counts.pending == 0 && counts.active == 0;
    switch (current) {
    case QW_IDLE:
        if (counts.pending > 0)
            return Transition{QW_PENDING};
        return std::nullopt;
    // Failed downloads are ignored here: with 0 pending, 0 active and 2 failed, these states go
    // idle, while QW_RUNNING stays.
    case QW_PENDING:
    case QW_PAUSED:
        if (nothingWaitsOrRuns)
            return Transition{QW_IDLE};
        return std::nullopt;
    case QW_RUNNING:
        // Failed downloads keep the queue running, so that they are retried.
        if (nothingWaitsOrRuns && counts.failed == 0)
            return Transition{QW_IDLE, true};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QueueWindowStateRule::Control> QueueWindowStateRule::control(int state) {
    switch (state) {
    case QW_IDLE:
        return Control{QStringLiteral("Start"), false};
    case QW_RUNNING:
        return Control{QStringLiteral("Pause"), true};
    case QW_PAUSED:
        return Control{QStringLiteral("Resume"), false};
    default:
        return std::nullopt;
    }
}

} // namespace plovik
