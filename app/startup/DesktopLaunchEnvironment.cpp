#include "app/startup/DesktopLaunchEnvironment.h"

#include "app/logwindow/LoggingWindowController.h"
#include "app/notices/NewVersionAlertPresenter.h"
#include "app/preferences/PreferencesCommand.h"
#include "app/prompts/AlertQueue.h"
#include "app/queue/QueueWindow.h"
#include "app/startup/AddTextService.h"
#include "app/startup/QueueWindowAddDestination.h"
#include "app/startup/SchemeRegistration.h"
#include "app/tray/DesktopTray.h"
#include "common/Error.h"
#include "common/Log.h"
#include "platform/Bookmark.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "shell/logging/PKLogging.h"
#include "shell/versioncheck/VersionCheck.h"
#include "window/AutomaticTermination.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

namespace plovik {

namespace {

// Preferences sit at the end of the Edit menu, as on other Linux desktop programs.
void addToEditMenu(QMainWindow& window, QAction* action) {
    window.addAction(action);
    for (QAction* entry : window.menuBar()->actions()) {
        if (entry->menu() && entry->text().remove(QLatin1Char('&')) == QStringLiteral("Edit")) {
            entry->menu()->addSeparator();
            entry->menu()->addAction(action);
            return;
        }
    }
}

} // namespace

DesktopLaunchEnvironment::DesktopLaunchEnvironment(RemoteFilesArrayController& list,
                                                   std::function<void(const QString&)> addText,
                                                   std::function<bool(const Pasteboard&)> acceptDrop)
    : list_(list), addText_(std::move(addText)), acceptDrop_(std::move(acceptDrop)) {}

DesktopLaunchEnvironment::~DesktopLaunchEnvironment() {
    AutomaticTermination::shared().setOnChange(nullptr);
}

void DesktopLaunchEnvironment::initializeLogging() {
    PKLogging::initializeLogging();
    if (std::shared_ptr<const LogFileManager> files = PKLogging::logFileManager()) {
        loggingWindow_ = std::make_unique<LoggingWindowController>(files, UserDefaults::standard());
        loggingWindow_->show();
    }
}

int DesktopLaunchEnvironment::registerURLSchemeHandler() {
    return SchemeRegistration::registerDefaultHandler();
}

void DesktopLaunchEnvironment::ensureLatestVersion() {
    versionPresenter_ =
        std::make_unique<NewVersionAlertPresenter>([this](QDialog* alert) { presentAlert(alert); });
    versionCheck_ = std::make_unique<VersionCheck>(*versionPresenter_);
    versionCheck_->ensureLatestVersion();
}

void DesktopLaunchEnvironment::ensureAccessToBookmark(const QByteArray& bookmark) {
    // A folder needs no grant here: resolving follows a moved folder, and failures are ignored.
    (void)Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope);
}

void DesktopLaunchEnvironment::applyApplicationMode() {
    // The tray icon serves the queue window, so "ApplicationMode" is applied as that window is
    // made, before it is first shown (createMainWindow).
}

void DesktopLaunchEnvironment::makeTrayAndPreferences() {
    tray_ = std::make_unique<DesktopTray>(UserDefaults::standard(), window_.get(), acceptDrop_);
    DesktopTray* tray = tray_.get();
    preferences_ =
        std::make_unique<PreferencesCommand>(UserDefaults::standard(), [tray](QWidget* preferencesWindow) {
            tray->presence().adoptWindow(preferencesWindow);
        });
    QObject::connect(&tray_->menu(), &TrayMenu::preferencesRequested, preferences_.get(),
                     &PreferencesCommand::open);
    addToEditMenu(*window_, preferences_->action());
    tray_->modeManager().applicationDidFinishLaunching();
}

AddDestination& DesktopLaunchEnvironment::createMainWindow() {
    window_ = std::make_unique<QueueWindow>(list_, QueueWindowController::Services{});
    QApplication::setWindowIcon(window_->windowIcon());
    QueueWindow* window = window_.get();
    // Once every download has finished with the window hidden and "AutoQuitWhenTransfersComplete"
    // on, the program ends itself, as the desktop would end an idle application; main() saves.
    AutomaticTermination::shared().setOnChange([window](bool allowed) {
        if (allowed && !window->isWindowVisible())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    window_->controller().windowDidLoad();
    makeTrayAndPreferences();
    destination_ = std::make_unique<QueueWindowAddDestination>(*window_, window_->controller());
    destination_->showMainWindow();
    // Alerts of the launch so far (an argument's "Unknown protocol") take their turns on it now.
    std::vector<QPointer<QDialog>> early = std::exchange(earlyAlerts_, {});
    for (const QPointer<QDialog>& alert : early) {
        if (alert)
            presentAlert(alert);
    }
    return *destination_;
}

void DesktopLaunchEnvironment::becomeServicesProvider() {
    addTextService_ = std::make_unique<AddTextService>(addText_);
    addTextService_->registerOnSessionBus();
}

void DesktopLaunchEnvironment::presentError(const Error& error) {
    PKLogWarn("Presenting error: {}", error.localizedDescription());
    if (window_) {
        window_->presentError(error);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Plovik"), error.localizedDescription(),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ErrorAlert"));
    presentAlert(box);
}

// Every alert of the launch waits its turn in the queue window's alerts, so that two never lie
// over each other; those that come before the window wait for it.
void DesktopLaunchEnvironment::presentAlert(QDialog* alert) {
    if (!window_) {
        earlyAlerts_.emplace_back(alert);
        return;
    }
    if (alert->parentWidget() != window_.get())
        alert->setParent(window_.get(), alert->windowFlags());
    window_->alerts().present(alert);
}

} // namespace plovik
