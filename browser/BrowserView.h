#pragma once

#include <QWebEngineView>

namespace plovik {

// The web view of a browser window. Its context menu leaves out the entries that would download
// a link past the capture or open a second window.
class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;

    // The standard menu without those entries; the caller shows (and deletes) it.
    QMenu* createTrimmedContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace plovik
