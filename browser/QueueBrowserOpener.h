#pragma once

#include "engine/RemoteFile.h"

#include <QtGlobal>
#include <functional>

class QWidget;

namespace plovik {

class QueueWindowController;

// Opens a modal browser session over the queue window on file's page; completion gets how the
// session ended and the download it caught. Downloads of the free windows it pops out go to the
// controller's browserDidCreateRemoteFile. The desktop program hands this to QueueWindow, so that
// only the programs that use the browser load its engine.
void openQueueBrowser(QWidget* window, QueueWindowController& controller, const RemoteFilePtr& file,
                      std::function<void(quint64 reason, RemoteFilePtr caught)> completion);

} // namespace plovik
