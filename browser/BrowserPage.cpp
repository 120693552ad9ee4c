#include "browser/BrowserPage.h"

#include "browser/BrowserWindowController.h"

namespace plovik {

namespace {

// Stands for the window a page asked for: its first navigation goes to the page that asked
// instead. It lives on with its opener (deleting it from the engine's callbacks crashes the engine).
class NewWindowRequest : public QWebEnginePage {
public:
    NewWindowRequest(QWebEngineProfile* profile, QWebEnginePage* opener) : QWebEnginePage(profile, opener) {
        connect(this, &QWebEnginePage::urlChanged, this, [this, target = QPointer(opener)](const QUrl& url) {
            if (handled_ || url.isEmpty() || !target)
                return;
            handled_ = true;
            target->load(url);
            triggerAction(Stop);
        });
    }

private:
    bool handled_ = false;
};

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, BrowserWindowController* controller, QObject* parent)
    : QWebEnginePage(profile, parent), controller_(controller) {}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
    // Answering this page itself would give it a new engine page and lose its history.
    return new NewWindowRequest(profile(), this);
}

} // namespace plovik
