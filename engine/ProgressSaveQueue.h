#pragma once

#include "common/SerialQueue.h"

#include <functional>
#include <memory>
#include <mutex>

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

    // Made with the first save: a run that asks for none (short downloads end before the periodic
    // save) starts no thread for them, and its end waits for none.
    std::mutex mutex_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace plovik
