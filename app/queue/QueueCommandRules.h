#pragma once

#include "engine/RemoteFile.h"

#include <vector>

namespace plovik {

// Which commands of the queue window are enabled, for the downloads a command would act on (the
// target rows) and the window state. Read again whenever a menu or the toolbar is about to show
// them, and after every change of the selection or of a download's state.
struct QueueCommandRules {
    bool pause = false;     // a target can be controlled and is running
    bool resume = false;    // a target can be controlled and is ready or paused
    bool reload = false;    // a target is not finished and can be recovered
    bool rename = false;    // a target can be renamed and is ready, running or paused
    bool remove = false;    // there are targets (also removing with their data)
    bool reveal = false;    // a target has a file or bundle on disk to show
    bool startStop = false; // the window is not idle
    bool add = true;        // adding and opening bundles are always possible
    bool openBundle = true;

    static QueueCommandRules of(const std::vector<RemoteFilePtr>& targets, int windowState);
};

} // namespace plovik
