#pragma once

#include "app/startup/LaunchEnvironment.h"

#include <QString>
#include <functional>
#include <memory>

namespace plovik {

class AddTextService;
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
    // addText is what the add service hands its text to; beforeQueueWindow runs right before the
    // queue window is made (main() lets go of the saved queue's lock there, for the window to take).
    DesktopLaunchEnvironment(RemoteFilesArrayController& list, std::function<void(const QString&)> addText,
                             std::function<void()> beforeQueueWindow = {});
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
    RemoteFilesArrayController& list_;
    std::function<void(const QString&)> addText_;
    std::function<void()> beforeQueueWindow_;
    std::unique_ptr<LoggingWindowController> loggingWindow_;
    std::unique_ptr<QueueWindow> window_;
    std::unique_ptr<QueueWindowAddDestination> destination_;
    std::unique_ptr<NewVersionAlertPresenter> versionPresenter_;
    std::unique_ptr<VersionCheck> versionCheck_;
    std::unique_ptr<AddTextService> addTextService_;
};

} // namespace plovik
