// plovik: the desktop program. One instance runs per user: started while another one runs, it
// hands its arguments to that one and ends. The first instance takes its own arguments the same
// way, then launches in the application delegate's order.

#include "app/startup/DesktopLaunchEnvironment.h"
#include "app/startup/InstanceChannel.h"
#include "app/startup/LaunchRouter.h"
#include "app/startup/Plovik2AppDelegate.h"
#include "common/Log.h"
#include "engine/CurlEasy.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/PKMetricsManager.h"
#include "shell/logging/PKLogging.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <csignal>

using namespace plovik;

int main(int argc, char** argv) {
    // The icon is compiled into the widgets' static library, where nothing else refers to it.
    Q_INIT_RESOURCE(app);
    // A file-size limit (ulimit -f) fails the write of the download instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plovik"));
    QApplication::setDesktopFileName(QStringLiteral("plovik"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/plovik/plovik.svg")));

    LaunchRequest ownRequest{QApplication::arguments().mid(1), QDir::currentPath()};
    Error socketError;
    const QString socketPath = InstanceChannel::socketPath(&socketError);
    InstanceChannel channel(socketPath);
    if (!socketPath.isEmpty()) {
        if (channel.sendToRunningInstance(ownRequest))
            return 0;
        if (!channel.listen(&socketError))
            PKLogWarn("Running without the instance socket: {}", socketError.localizedDescription());
    } else {
        PKLogWarn("Running without the instance socket: {}", socketError.localizedDescription());
    }

    RemoteFilesArrayController list;
    Plovik2AppDelegate* delegatePointer = nullptr;
    DesktopLaunchEnvironment environment(list, [&delegatePointer](const QString& text) {
        PasteboardItem item;
        item.setString(PasteboardType::utf8PlainText(), text);
        delegatePointer->addURLService(Pasteboard({item}));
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
    CurlEasy::cleanup();
    PKLogging::shutdownLogging();
    return status;
}
