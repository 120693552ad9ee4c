#pragma once

#include "engine/RemoteFile.h"

namespace plovik {

class BrowserWindowController;

// Receives the downloads a free browser window catches (the queue window adds them).
class BrowserWindowControllerDelegate {
public:
    virtual ~BrowserWindowControllerDelegate() = default;
    virtual void browserDidCreateRemoteFile(BrowserWindowController& browser, const RemoteFilePtr& file) = 0;
};

} // namespace plovik
