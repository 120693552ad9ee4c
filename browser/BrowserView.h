#pragma once

#include <QMenu>
#include <QPointer>
#include <QWebEngineView>

namespace plovik {

// The web view of a browser window. Its context menu leaves out the entries that would download
// a link past the capture or open a second window.
class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;

    // The standard menu of the last context-menu request without those entries; the caller shows
    // (and deletes) it.
    QMenu* createTrimmedContextMenu();
    // The menu shown now, if any.
    QMenu* shownMenu() const { return shownMenu_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<QMenu> shownMenu_;
};

} // namespace plovik
