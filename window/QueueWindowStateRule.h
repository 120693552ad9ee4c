#pragma once

#include <QString>
#include <optional>

namespace plovik {

// The queue window's own state machine (QW_IDLE, QW_PENDING, QW_RUNNING, QW_PAUSED): where the
// counts of the download list move it, and what the start/pause control shows in each state.
class QueueWindowStateRule {
public:
    // Counts over the whole list: pending = RF_INIT, RF_READYING, RF_READY; active = RF_RUNNING,
    // RF_PAUSED; failed = RF_FAILED.
    struct Counts {
        int pending = 0;
        int active = 0;
        int failed = 0;
    };

    struct Transition {
        int next;
        // Leaving QW_RUNNING with nothing left to do: "All Downloads Finished".
        bool allDownloadsFinished = false;
    };

    // The state the window moves to from current; none when it stays.
    static std::optional<Transition> transition(int current, Counts counts);

    // What the start/pause control shows in a state; none for states that leave it as it is.
    struct Control {
        QString label;
        bool on;
    };
    static std::optional<Control> control(int state);
};

} // namespace plovik
