#pragma once

#include <QByteArray>

namespace plovik {

class AddDestination;
class Error;

// The steps of launching that reach the desktop, so that the order of launching and the add
// entry points can be exercised without one.
class LaunchEnvironment {
public:
    virtual ~LaunchEnvironment() = default;

    virtual void initializeLogging() = 0;
    // Makes this program the handler of "plovik://" addresses; a non-zero status is a failure.
    virtual int registerURLSchemeHandler() = 0;
    // Starts the version check; it completes later on its own.
    virtual void ensureLatestVersion() = 0;
    // Resolves a folder bookmark; data that does not resolve has no effect.
    virtual void ensureAccessToBookmark(const QByteArray& bookmark) = 0;
    // Shows the tray icon and the taskbar entry as "ApplicationMode" says.
    virtual void applyApplicationMode() = 0;
    // Creates the queue window and shows it; it lives until the process ends.
    virtual AddDestination& createMainWindow() = 0;
    // Starts taking add requests from other programs (the session bus service).
    virtual void becomeServicesProvider() = 0;
    // Shows an error to the user in an alert.
    virtual void presentError(const Error& error) = 0;
};

} // namespace plovik
