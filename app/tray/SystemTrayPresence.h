#pragma once

#include "app/tray/ApplicationPresence.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMenu;
class QSystemTrayIcon;

namespace plovik {

// The application's presence on a Linux desktop: a QSystemTrayIcon (a StatusNotifierItem where
// the desktop has a watcher for them, an XEmbed icon otherwise) and the windows' taskbar entries.
// A window leaves the taskbar as a tool window, which is transient and of the utility type, so
// taskbars leave it out. Changing a shown window's type hides it: on the way out of the taskbar
// those that may not hide are shown again at once, where they were, on the way back all are.
class SystemTrayPresence : public QObject, public ApplicationPresence {
    Q_OBJECT
public:
    // menu is the tray icon's menu; the presence does not own it.
    explicit SystemTrayPresence(QMenu* menu, QObject* parent = nullptr);
    ~SystemTrayPresence() override;

    // Takes window into account for the taskbar; windows shown later than the last mode change
    // are handed here before they are shown.
    void adoptWindow(QWidget* window);

    QSystemTrayIcon* trayIcon() const { return tray_; }

    bool isTrayAvailable() const override;
    bool hasTrayIcon() const override { return tray_ != nullptr; }
    void showTrayIcon() override;
    void removeTrayIcon() override;
    void setTrayClickHandler(std::function<void()> handler) override { clicked_ = std::move(handler); }
    void popUpTrayMenu() override;
    void setWindowsInTaskbar(bool inTaskbar) override;
    bool windowsInTaskbar() const override;

private:
    void applyTo(QWidget* window);
    QList<QWidget*> windows() const;
    void updateQuitOnLastWindowClosed();

    QMenu* menu_;
    QSystemTrayIcon* tray_ = nullptr;
    std::function<void()> clicked_;
    QList<QPointer<QWidget>> adopted_;
    bool inTaskbar_ = true;
};

} // namespace plovik
