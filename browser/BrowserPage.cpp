#include "browser/BrowserPage.h"

#include "browser/BrowserWindowController.h"

namespace plovik {

BrowserPage::BrowserPage(QWebEngineProfile* profile, BrowserWindowController* controller, QObject* parent)
    : QWebEnginePage(profile, parent), controller_(controller) {}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
    // The engine loads the new window's request into the page answered here.
    return this;
}

} // namespace plovik
