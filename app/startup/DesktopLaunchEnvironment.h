#pragma once

#include "app/startup/LaunchEnvironment.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QDialog;

namespace plovik {

class AddTextService;
class DesktopTray;
class Pasteboard;
class PreferencesCommand;
class LoggingWindowController;
class NewVersionAlertPresenter;
class QueueWindow;
class QueueWindowAddDestination;
class RemoteFilesArrayController;
class VersionCheck;

// The launch steps on the Linux desktop: logging with its log window in debug mode, xdg-mime for
// the scheme, the version check with its alert, the queue window, the add service on the
// session bus, and ending the program once the queue window lets the system do so.
class DesktopLaunchEnvironment : public LaunchEnvironment {
public:
    // addText is what the add service hands its text to, acceptDrop what the tray menu's clipboard
    // entry hands its addresses to (as a drop).
    DesktopLaunchEnvironment(RemoteFilesArrayController& list, std::function<void(const QString&)> addText,
                             std::function<bool(const Pasteboard&)> acceptDrop);
    ~DesktopLaunchEnvironment() override;

    void initializeLogging() override;
    int registerURLSchemeHandler() override;
    void ensureLatestVersion() override;
    void ensureAccessToBookmark(const QByteArray& bookmark) override;
    void applyApplicationMode() override;
    AddDestination& createMainWindow() override;
    void becomeServicesProvider() override;
    void presentError(const Error& error) override;

    QueueWindow* queueWindow() const { return window_.get(); }
    LoggingWindowController* loggingWindow() const { return loggingWindow_.get(); }

private:
    void makeTrayAndPreferences();
    void presentAlert(QDialog* alert);

    RemoteFilesArrayController& list_;
    std::function<void(const QString&)> addText_;
    std::function<bool(const Pasteboard&)> acceptDrop_;
    std::unique_ptr<LoggingWindowController> loggingWindow_;
    std::unique_ptr<QueueWindow> window_;
    std::unique_ptr<QueueWindowAddDestination> destination_;
    // Declared after the window: the tray and the preferences command go before it.
    std::unique_ptr<DesktopTray> tray_;
    std::unique_ptr<PreferencesCommand> preferences_;
    std::unique_ptr<NewVersionAlertPresenter> versionPresenter_;
    std::unique_ptr<VersionCheck> versionCheck_;
    std::unique_ptr<AddTextService> addTextService_;
    std::vector<QPointer<QDialog>> earlyAlerts_; // made before the queue window, shown on it
};

} // namespace plovik
