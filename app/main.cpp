// plovik: the desktop program. Puts the queue window together over the download list; start-up
// beyond that (single instance, URL scheme, tray) lives in app/startup/.

#include "app/preferences/PreferencesCommand.h"
#include "app/queue/QueueWindow.h"
#include "app/tray/DesktopTray.h"
#include "engine/CurlEasy.h"
#include "platform/ApplicationDefaults.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/logging/PKLogging.h"

#include <QApplication>
#include <csignal>

using namespace plovik;

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) fails the write of the download instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plovik"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/plovik/plovik.svg")));
    PKLogging::initializeLogging();
    CurlEasy::globalInit();
    ApplicationDefaults::registerIn(UserDefaults::standard());

    RemoteFilesArrayController list;
    QueueWindow window(list, {});
    window.controller().windowDidLoad();
    DesktopTray tray(UserDefaults::standard(), &window, [&window](const Pasteboard& pasteboard) {
        return window.controller().acceptDrop(pasteboard);
    });
    PreferencesCommand preferences(UserDefaults::standard(), [&tray](QWidget* preferencesWindow) {
        tray.presence().adoptWindow(preferencesWindow);
    });
    QObject::connect(&tray.menu(), &TrayMenu::preferencesRequested, &preferences, &PreferencesCommand::open);
    window.addAction(preferences.action());
    tray.modeManager().applicationDidFinishLaunching();
    window.show();
    const int status = QApplication::exec();
    PKLogging::shutdownLogging();
    return status;
}
