#pragma once

#include <QPointer>
#include <QWebEnginePage>

namespace plovik {

class BrowserWindowController;

// The page of a browser window: a request for a new window (a link with a target, window.open)
// loads in this page instead, and downloads it starts go to its window's controller.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile* profile, BrowserWindowController* controller, QObject* parent);

    BrowserWindowController* controller() const { return controller_; }

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QPointer<BrowserWindowController> controller_;
};

} // namespace plovik
