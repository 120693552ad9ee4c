/*
 * Pops up the engine's standard link menu without four of its actions and does not wait for it;
 * the menu deletes itself on closing.
 */
#include "browser/BrowserView.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace plovik {

QMenu* BrowserView::createTrimmedContextMenu() {
    QMenu* menu = createStandardContextMenu();
    for (const QWebEnginePage::WebAction left :
         {QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::OpenLinkInNewWindow,
          QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab})
        menu->removeAction(pageAction(left));
    return menu;
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createTrimmedContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Held by a guarded pointer, so shownMenu() gives null once the menu has deleted itself.
    shownMenu_ = menu;
    menu->popup(event->globalPos());
}

} // namespace plovik
