// plovik: the desktop program. Puts the queue window together over the download list and owns the
// saved queue while it runs; start-up beyond that (single instance, URL scheme, tray) belongs in
// app/startup/.

#include "app/queue/QueueWindow.h"
#include "app/queue/ThemeIcons.h"
#include "common/DownloadThreadPool.h"
#include "engine/CurlEasy.h"
#include "input/PKPasteboardExtractor.h"
#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/APIDispatch.h"
#include "shell/logging/PKLogging.h"
#include "window/AutomaticTermination.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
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
    PKLogging::shutdownLogging();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// What the program was started with: ".pkdownload" bundles are opened, "plovik://" calls
// dispatched, everything else is address text for the add path.
void openArguments(QueueWindowController& controller, const QStringList& arguments) {
    QList<QUrl> bundles;
    QStringList addresses;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QStringLiteral("plovik://"))) {
            Error error;
            if (!APIDispatch(argument).dispatch(&error))
                std::fprintf(stderr, "plovik: %s\n", qPrintable(error.localizedDescription()));
        } else if (PKPasteboardExtractor::hasBundleExtension(QUrl::fromLocalFile(argument))) {
            bundles.append(QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
        } else {
            addresses.append(argument);
        }
    }
    if (!bundles.isEmpty())
        controller.addDownloadFromBundleFiles(bundles);
    if (!addresses.isEmpty())
        controller.addDownloadFromString(addresses.join(QLatin1Char('\n')));
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) fails the write of the download instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plovik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Plovik"));
    QApplication::setDesktopFileName(QStringLiteral("plovik"));
    ThemeIcons::useDesktopTheme();
    PKLogging::initializeLogging();
    CurlEasy::globalInit();
    ApplicationDefaults::registerIn(UserDefaults::standard());

    RemoteFilesArrayController list;
    QueueWindow window(list, {});
    QApplication::setWindowIcon(window.windowIcon());
    QueueWindowController& controller = window.controller();
    // The saved queue has one owner at a time; a second program says so and goes.
    if (!controller.lockSavedSession()) {
        const QString message = QStringLiteral("The saved queue is in use by another Plovik program (process "
                                               "%1). Quit it, then start Plovik again.")
                                    .arg(controller.savedSessionOwner());
        std::fprintf(stderr, "plovik: %s\n", qPrintable(message));
        QMessageBox refusal(QMessageBox::Critical, QStringLiteral("Plovik"), message);
        QObject::connect(&refusal, &QDialog::finished, &app, [] { QCoreApplication::exit(1); });
        refusal.open();
        const int status = QApplication::exec();
        controller.shutDown();
        exitNow(status);
    }
    // Once every download has finished with the window hidden and "AutoQuitWhenTransfersComplete"
    // on, the program ends itself, as the desktop would end an idle application.
    AutomaticTermination::shared().setOnChange([&window](bool allowed) {
        if (allowed && !window.isWindowVisible())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    controller.windowDidLoad();
    window.show();
    openArguments(controller, QApplication::arguments().mid(1));
    const int status = QApplication::exec();
    AutomaticTermination::shared().setOnChange(nullptr);
    controller.saveAllProgress();
    controller.saveUIState();
    controller.shutDown();
    exitNow(status);
}
