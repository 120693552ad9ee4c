#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace plovik {

class ApplicationModeManagerDelegate;
class ApplicationPresence;
class Pasteboard;
class UserDefaults;

// Applies the "ApplicationMode" setting: with a tray icon and a taskbar entry ("Dock and Menu
// Bar", also for any unknown value), with the taskbar entry only ("Dock Only"), or living in the
// tray alone ("Menu Bar Only"). The mode is applied at launch and again whenever the setting is
// written. Taking the windows out of the taskbar is announced before and after, so that windows
// that must stay on screen keep themselves visible in between. Main thread only.
class ApplicationModeManager : public QObject {
    Q_OBJECT
public:
    static QString dockAndMenuBar() { return QStringLiteral("Dock and Menu Bar"); }
    static QString dockOnly() { return QStringLiteral("Dock Only"); }
    static QString menuBarOnly() { return QStringLiteral("Menu Bar Only"); }

    ApplicationModeManager(UserDefaults& defaults, ApplicationPresence& presence,
                           ApplicationModeManagerDelegate& delegate, QObject* parent = nullptr);
    ~ApplicationModeManager() override;

    // Starts following the setting and applies the current mode.
    void applicationDidFinishLaunching();

    // The stored "ApplicationMode", read afresh.
    QString currentApplicationMode() const;
    bool shouldShowStatusBarItem() const;
    bool shouldShowDockIcon() const;

    void applicationModeChanged();

    // A click on the tray icon: shows the queue window when it is not the active one, otherwise
    // opens the tray menu.
    void statusItemClicked();
    // Adds what pasteboard holds through the delegate's drop path and brings the queue window to
    // the front whatever the outcome. The tray menu's "add from the clipboard" entry lands here.
    bool performDrop(const Pasteboard& pasteboard);

private:
    void hideWindowsFromTaskbar();
    void announceOnceHidden();

    UserDefaults& defaults_;
    ApplicationPresence& presence_;
    ApplicationModeManagerDelegate& delegate_;
    QTimer* hiddenPoll_ = nullptr;
    bool observing_ = false;
};

} // namespace plovik
