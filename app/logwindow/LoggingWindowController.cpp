/*
 * Builds the debug log window and carries out its three buttons through a replaceable set of
 * desktop functions. The constructor picks one log path, which the label, the reveal button and
 * the mail body then share for the window's whole life. Mailing opens a mailto address first and
 * reveals the log only if that worked; a failure goes to the error presenter instead. Switching
 * debug mode off writes the setting and leaves the window open.
 */
#include "app/logwindow/LoggingWindowController.h"

#include "app/queue/FileRevealer.h"
#include "common/Error.h"
#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/ShellDefaults.h"
#include "shell/logging/LogFileManager.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace plovik {

namespace {

// Fills in only the functions the caller left empty, so one can be replaced while the others stay
// real. The window pointer is merely stored here, for use as the error box's parent later: the
// constructor calls this while its own members are still being initialised.
LoggingWindowController::Desktop withRealParts(LoggingWindowController::Desktop desktop, QWidget* window) {
    if (!desktop.openURL)
        desktop.openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!desktop.revealFiles)
        desktop.revealFiles = [](const QList<QUrl>& files) { FileRevealer::reveal(files); };
    if (!desktop.presentError)
        desktop.presentError = [window](const Error& error) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Plovik"),
                                        error.localizedDescription(), QMessageBox::Ok, window);
            // open() returns at once, so the box lives on the heap past this call and deletes
            // itself when it is closed.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        };
    return desktop;
}

} // namespace

LoggingWindowController::LoggingWindowController(std::shared_ptr<const LogFileManager> logFileManager,
                                                 UserDefaults& defaults, Desktop desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), logFileManager_(std::move(logFileManager)),
      defaults_(defaults), desktop_(withRealParts(std::move(desktop), this)) {
    setObjectName(QStringLiteral("LoggingWindow"));
    setWindowTitle(QStringLiteral("Debug Logging"));
    if (logFileManager_) {
        // Only the first path of the list is kept, and the list is not read again. A log file
        // created after this point changes neither the label nor what the buttons act on.
        const std::vector<std::filesystem::path> files = logFileManager_->sortedLogFilePaths();
        if (!files.empty())
            logFilePath_ = QUrl::fromLocalFile(QString::fromStdString(files.front().string()));
    }

    logPathTextField_ = new QLabel(shownPath(), this);
    logPathTextField_->setObjectName(QStringLiteral("logPathTextField"));
    logPathTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* view = new QPushButton(QStringLiteral("View Logs in the file manager"), this);
    view->setObjectName(QStringLiteral("viewLogs"));
    auto* mail = new QPushButton(QStringLiteral("Email Logs to Developer"), this);
    mail->setObjectName(QStringLiteral("emailLogs"));
    auto* disable = new QPushButton(QStringLiteral("Disable Debug Mode"), this);
    disable->setObjectName(QStringLiteral("disableDebugMode"));
    connect(view, &QPushButton::clicked, this, &LoggingWindowController::viewLogsInFinder);
    connect(mail, &QPushButton::clicked, this, &LoggingWindowController::emailLogsToDeveloper);
    connect(disable, &QPushButton::clicked, this, &LoggingWindowController::disableDebugMode);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(view);
    buttons->addWidget(mail);
    buttons->addStretch();
    buttons->addWidget(disable);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Debug mode is on. The log is written to:"), this));
    layout->addWidget(logPathTextField_);
    layout->addLayout(buttons);
}

LoggingWindowController::~LoggingWindowController() = default;

// Falls back in two steps: the log file, then the logs folder, then an empty string when there is
// no log file manager.
QString LoggingWindowController::shownPath() const {
    // Before the first log file is written there is only its folder to show.
    if (logFilePath_.isEmpty())
        return logFileManager_ ? QString::fromStdString(logFileManager_->logsDirectory().string())
                               : QString();
    return logFilePath_.toLocalFile();
}

// QWidget::show is not virtual, so this one hides it. A call through a QWidget pointer would show
// the window without bringing it to the front.
void LoggingWindowController::show() {
    QWidget::show();
    raise();
    activateWindow();
}

// Does nothing when the constructor found no log file, even though the label then shows the logs
// folder.
void LoggingWindowController::viewLogsInFinder() {
    if (!logFilePath_.isEmpty())
        desktop_.revealFiles({logFilePath_});
}

// The support address serves twice, as the recipient and inside the body text. The body ends with
// shownPath, so without a log file it names the folder to look in.
QUrl LoggingWindowController::mailtoURL() const {
    const QString support = defaults_.string(ShellDefaults::supportEmailAddressKey());
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(support);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Debug Logs to Developer"));
    query.addQueryItem(
        QStringLiteral("body"),
        QStringLiteral("Sending email to ") + support +
            QStringLiteral(" and attached Debug Logs (if they don't show up, click 'View Logs in "
                           "the file manager' and manually attach)\n\n") +
            shownPath());
    mail.setQuery(query);
    return mail;
}

void LoggingWindowController::emailLogsToDeveloper() {
    // A mail address cannot carry the file itself: the log is revealed beside the new message.
    if (!desktop_.openURL(mailtoURL())) {
        sharingFailed(Error(ErrorDomain::plovik(), PlovikErrorCode::General,
                            QStringLiteral("No mail program could be opened.")));
        return;
    }
    viewLogsInFinder();
}

void LoggingWindowController::disableDebugMode() {
    defaults_.setObject(SettingsKey::debugModeEnabled(), false);
    defaults_.synchronize();
}

// presentError is called without a check because withRealParts has left none of the three
// functions empty.
void LoggingWindowController::sharingFailed(const Error& error) {
    PKLogError("Failed to share items!");
    desktop_.presentError(error);
}

} // namespace plovik
