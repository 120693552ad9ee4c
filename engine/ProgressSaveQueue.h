#pragma once

#include "common/SerialQueue.h"

#include <functional>

namespace plovik {

// The one worker thread that writes the progress saves the main thread asks for (the periodic
// save and the save at shutdown), so that a slow disk holds up neither the list nor the queue.
// Saves run one after another in the order asked. Made once and never destroyed: a save may
// still be asked for while static objects are being destroyed.
class ProgressSaveQueue {
public:
    static ProgressSaveQueue& shared();

    void async(std::function<void()> save);
    // Waits until every save asked for so far has ended, written or failed.
    void waitForPending();

private:
    ProgressSaveQueue() = default;

    SerialQueue queue_{"progress saves"};
};

} // namespace plovik
