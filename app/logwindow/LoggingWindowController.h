#pragma once

#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

class QLabel;

namespace plovik {

class Error;
class LogFileManager;
class UserDefaults;

// The small window that debug mode opens at launch: the path of the newest debug log, a button
// that reveals it in the file manager, one that starts a mail to support with the log revealed
// beside it, and one that switches debug mode off from the next launch on. It stays above
// ordinary windows and lives until the process ends, closed or not.
class LoggingWindowController : public QWidget {
    Q_OBJECT
public:
    // How the desktop is asked to do things; real ones by default, tests give their own.
    struct Desktop {
        std::function<bool(const QUrl&)> openURL;
        std::function<void(const QList<QUrl>&)> revealFiles;
        std::function<void(const Error&)> presentError;
    };

    LoggingWindowController(std::shared_ptr<const LogFileManager> logFileManager, UserDefaults& defaults,
                            Desktop desktop = {}, QWidget* parent = nullptr);
    ~LoggingWindowController() override;

    void show();
    QUrl logFilePath() const { return logFilePath_; }
    QString shownPath() const;

    void viewLogsInFinder();
    void emailLogsToDeveloper();
    void disableDebugMode();

    // The mail that emailLogsToDeveloper opens.
    QUrl mailtoURL() const;

private:
    void sharingFailed(const Error& error);

    std::shared_ptr<const LogFileManager> logFileManager_;
    UserDefaults& defaults_;
    Desktop desktop_;
    QUrl logFilePath_;
    QLabel* logPathTextField_ = nullptr;
};

} // namespace plovik
