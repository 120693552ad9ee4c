// plovik: the desktop program. One instance runs per user: started while another one runs, it
// hands its arguments to that one and ends. The first instance takes its own arguments the same
// way, then launches in the application delegate's order and owns the saved queue while it runs.

#include "app/queue/QueueWindow.h"
#include "app/startup/DesktopLaunchEnvironment.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/LaunchRouter.h"
#include "app/startup/Plovik2AppDelegate.h"
#include "common/DownloadThreadPool.h"
#include "common/Log.h"
#include "engine/CurlEasy.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/PKMetricsManager.h"
#include "shell/logging/PKLogging.h"
#include "window/SavedQueueLock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace plovik;

namespace {

// Ends the process without the destructors of transfer threads that may still be working: what
// matters (progress, the saved queue) is on disk by now.
[[noreturn]] void exitNow(int status) {
    QElapsedTimer waited;
    waited.start();
    while (DownloadThreadPool::shared().activeCount() > 0 && waited.elapsed() < 5'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The transfer library's global clean-up, unless a transfer thread still uses it.
    if (DownloadThreadPool::shared().activeCount() == 0)
        CurlEasy::cleanup();
    PKLogging::shutdownLogging();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// True when a running instance took the arguments; otherwise this one listens from now on.
bool handedToRunningInstance(InstanceChannel& channel, const LaunchRequest& request) {
    if (channel.sendToRunningInstance(request))
        return true;
    Error error;
    if (!channel.listen(&error))
        PKLogWarn("Running without the instance socket: {}", error.localizedDescription());
    return false;
}

Pasteboard textPasteboard(const QString& text) {
    PasteboardItem item;
    item.setString(PasteboardType::utf8PlainText(), text);
    return Pasteboard({item});
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) fails the write of the download instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plovik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Plovik"));
    QApplication::setDesktopFileName(QStringLiteral("plovik"));

    const LaunchRequest ownRequest{QApplication::arguments().mid(1), QDir::currentPath()};
    Error socketError;
    InstanceChannel channel(InstanceChannel::socketPath(&socketError));
    if (!socketError.domain().isEmpty())
        PKLogWarn("Running without the instance socket: {}", socketError.localizedDescription());
    else if (handedToRunningInstance(channel, ownRequest))
        return 0;

    SavedQueueLock queueLock(UserDefaults::standard().filePath());
    if (!queueLock.tryLock()) {
        const QString message = QStringLiteral("The saved queue is in use by another Plovik program (process "
                                               "%1). Quit it, then start Plovik again.")
                                    .arg(queueLock.ownerProcess());
        std::fprintf(stderr, "plovik: %s\n", qPrintable(message));
        QMessageBox::critical(nullptr, QStringLiteral("Plovik"), message);
        return 1;
    }

    RemoteFilesArrayController list;
    Plovik2AppDelegate* delegatePointer = nullptr;
    DesktopLaunchEnvironment environment(list, [&delegatePointer](const QString& text) {
        delegatePointer->addURLService(textPasteboard(text));
    });
    Plovik2AppDelegate delegate(environment, UserDefaults::standard(), PKMetricsManager::sharedManager());
    delegatePointer = &delegate;

    CurlEasy::globalInit();
    delegate.applicationWillFinishLaunching();
    QObject::connect(&channel, &InstanceChannel::requestReceived, &app,
                     [&delegate](const LaunchRequest& request) { LaunchRouter::route(request, delegate); });
    LaunchRouter::route(ownRequest, delegate);
    delegate.applicationDidFinishLaunching();

    const int status = QApplication::exec();
    QueueWindowController& controller = environment.queueWindow()->controller();
    controller.saveAllProgress();
    controller.saveUIState();
    exitNow(status);
}
