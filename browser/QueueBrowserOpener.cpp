/*
 * Starts a modal browser session on a file's address and passes its outcome to the caller's
 * completion. Sessions of one queue controller share a delegate, made on first use, that forwards
 * caught files to that controller.
 */
#include "browser/QueueBrowserOpener.h"

#include "browser/BrowserWindowController.h"
#include "window/QueueWindowController.h"

namespace plovik {

namespace {

// The delegate of the queue's browser windows: lives as long as the controller, which browser
// windows outliving it find gone.
class QueueBrowserDelegate : public QObject, public BrowserWindowControllerDelegate {
public:
    explicit QueueBrowserDelegate(QueueWindowController& controller)
        : QObject(&controller), controller_(controller) {}

    void browserDidCreateRemoteFile(BrowserWindowController&, const RemoteFilePtr& file) override {
        controller_.browserDidCreateRemoteFile(file);
    }

    static QueueBrowserDelegate& of(QueueWindowController& controller) {
        // The class has no Q_OBJECT macro, so the child is recognised with dynamic_cast;
        // qobject_cast would not compile for it.
        for (QObject* child : controller.children())
            if (auto* existing = dynamic_cast<QueueBrowserDelegate*>(child))
                return *existing;
        return *new QueueBrowserDelegate(controller);
    }

private:
    QueueWindowController& controller_;
};

} // namespace

void openQueueBrowser(QWidget* window, QueueWindowController& controller, const RemoteFilePtr& file,
                      std::function<void(quint64 reason, RemoteFilePtr caught)> completion) {
    BrowserWindowController* browser =
        BrowserWindowController::createModal(&QueueBrowserDelegate::of(controller), controller.defaults());
    // Connected before the session starts, so that an early end is not missed. With the controller
    // as context, completion is no longer called once the controller is destroyed.
    QObject::connect(
        browser, &BrowserWindowController::sessionEnded, &controller,
        [completion](quint64 reason, const RemoteFilePtr& caught) { completion(reason, caught); });
    browser->getDownloadFromURLInModal(file->URL(), window);
}

} // namespace plovik
