#pragma once

#include <QMenu>

namespace plovik {

// The tray icon's menu. Tray icons take no drops on Linux desktops, so the menu offers adding the
// addresses on the clipboard instead.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenu(QWidget* parent = nullptr);

    QAction* showWindowAction() const { return showWindow_; }
    QAction* addFromClipboardAction() const { return addFromClipboard_; }
    QAction* preferencesAction() const { return preferences_; }
    QAction* quitAction() const { return quit_; }

signals:
    void showWindowRequested();
    void addFromClipboardRequested();
    void preferencesRequested();
    void quitRequested();

private:
    QAction* showWindow_;
    QAction* addFromClipboard_;
    QAction* preferences_;
    QAction* quit_;
};

} // namespace plovik
