// plovik: the desktop program. One instance runs per user: started while another one runs, it
// hands its arguments to that one and ends. The first instance takes its own arguments the same
// way, then launches in the application delegate's order and owns the saved queue while it runs.

#include "app/queue/QueueWindow.h"
#include "app/queue/ThemeIcons.h"
#include "app/startup/DesktopLaunchEnvironment.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/LaunchRouter.h"
#include "app/startup/Plovik2AppDelegate.h"
#include "app/startup/StartingInstanceWait.h"
#include "browser/BrowserEngineSetup.h"
#include "browser/QueueBrowserOpener.h"
#include "common/DownloadThreadPool.h"
#include "common/Log.h"
#include "cookies/PersistentCookieJar.h"
#include "engine/CurlEasy.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/PKMetricsManager.h"
#include "shell/logging/PKLogging.h"
#include "window/QueueSessionLock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

// Another plovik holds the saved queue and may still be starting: the request goes to it once it
// listens, and the user hears why this one waits.
StartingInstanceWait::Outcome waitForStartingInstance(const InstanceChannel& channel, QueueSessionLock& lock,
                                                      const LaunchRequest& request) {
    return StartingInstanceWait::handOver(channel, lock, request, [](qint64 holder) {
        std::fprintf(stderr, "plovik: waiting for the Plovik program that is starting (process %lld)\n",
                     static_cast<long long>(holder));
    });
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
    BrowserEngineSetup::prepare();
    QueueWindow::setBrowserOpener(&openQueueBrowser);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plovik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Plovik"));
    QApplication::setDesktopFileName(QStringLiteral("plovik"));
    ThemeIcons::useDesktopTheme();

    const LaunchRequest ownRequest{QApplication::arguments().mid(1), QDir::currentPath()};
    Error socketError;
    InstanceChannel channel(InstanceChannel::socketPath(&socketError));
    const bool hasSocket = socketError.domain().isEmpty();
    if (hasSocket && channel.sendToRunningInstance(ownRequest))
        return 0;

    // Only the instance that holds the saved queue listens, so two started at once cannot take
    // the socket from each other. The queue window's controller shares the hold, so the lock is
    // never free between start-up and the window (another plovik started then would take it).
    auto startupLock = std::make_unique<QueueSessionLock>(UserDefaults::standard().filePath());
    using Outcome = StartingInstanceWait::Outcome;
    const Outcome outcome = startupLock->tryLock() ? Outcome::LockTaken
                            : hasSocket ? waitForStartingInstance(channel, *startupLock, ownRequest)
                                        : Outcome::HeldByAnotherProgram;
    if (outcome == Outcome::HandedOver)
        return 0;
    if (outcome == Outcome::HeldByAnotherProgram) {
        const QString message = QStringLiteral("The saved queue is in use by another Plovik program (process "
                                               "%1). Quit it, then start Plovik again.")
                                    .arg(startupLock->ownerProcess());
        std::fprintf(stderr, "plovik: %s\n", qPrintable(message));
        QMessageBox refusal(QMessageBox::Critical, QStringLiteral("Plovik"), message);
        QObject::connect(&refusal, &QDialog::finished, &app, [] { QCoreApplication::exit(1); });
        refusal.open();
        exitNow(QApplication::exec());
    }
    if (!hasSocket || !channel.listen(&socketError))
        PKLogWarn("Running without the instance socket: {}", socketError.localizedDescription());

    RemoteFilesArrayController list;
    Plovik2AppDelegate* delegatePointer = nullptr;
    DesktopLaunchEnvironment environment(
        list,
        [&delegatePointer](const QString& text) { delegatePointer->addURLService(textPasteboard(text)); },
        [&delegatePointer](const Pasteboard& pasteboard) { return delegatePointer->acceptDrop(pasteboard); });
    Plovik2AppDelegate delegate(environment, UserDefaults::standard(), PKMetricsManager::sharedManager());
    delegatePointer = &delegate;

    CurlEasy::globalInit();
    // The saved cookies before any transfer: a download resumed from the saved queue may need them.
    PersistentCookieJar& cookies = PersistentCookieJar::installStandard();
    delegate.applicationWillFinishLaunching();
    QObject::connect(&channel, &InstanceChannel::requestReceived, &app,
                     [&delegate](const LaunchRequest& request) {
                         // Started again without arguments (from the desktop entry, say): the window comes
                         // forward.
                         if (request.arguments.isEmpty())
                             delegate.applicationShouldHandleReopen();
                         LaunchRouter::route(request, delegate);
                     });
    LaunchRouter::route(ownRequest, delegate);
    delegate.applicationDidFinishLaunching();

    const int status = QApplication::exec();
    QueueWindowController& controller = environment.queueWindow()->controller();
    controller.saveAllProgress();
    controller.saveUIState();
    controller.shutDown();
    cookies.saveIfChanged();
    exitNow(status);
}
