#include "cli/TerminalPrompts.h"

#include "cli/TerminalText.h"
#include "credentials/AuthenticationPromptWindowController.h"
#include "platform/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace plovik {

namespace {

// Turns echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

bool isYes(const QString& answer) {
    const QString a = answer.trimmed().toLower();
    return a == QStringLiteral("y") || a == QStringLiteral("yes");
}

} // namespace

TerminalPrompts::TerminalPrompts(bool interactive) : interactive_(interactive) {}

std::optional<QString> TerminalPrompts::ask(const QString& question, bool echo) {
    if (!interactive_)
        return std::nullopt;
    if (aroundQuestion_)
        aroundQuestion_(true);
    std::fputs(TerminalText::utf8(question).constData(), stderr);
    std::fflush(stderr);
    std::string line;
    bool got = false;
    {
        std::optional<EchoOff> hidden;
        if (!echo)
            hidden.emplace();
        errno = 0;
        got = static_cast<bool>(std::getline(std::cin, line));
        lastQuestionCutShort_ = !got && errno == EINTR;
    }
    if (!echo)
        std::fputs("\n", stderr);
    if (aroundQuestion_)
        aroundQuestion_(false);
    if (!got) {
        std::cin.clear(); // an interrupted read: the next question may still be answered
        return std::nullopt;
    }
    return QString::fromStdString(line);
}

void TerminalPrompts::promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                                          std::function<void(std::optional<QString>)> completion) {
    completion(askLine(prompt, defaultValue));
}

std::optional<QString> TerminalPrompts::askLine(const QString& prompt, const QString& defaultValue) {
    const std::optional<QString> answer = ask(QStringLiteral("%1 [%2]: ").arg(prompt, defaultValue));
    if (!answer)
        return std::nullopt;
    return answer->isEmpty() ? defaultValue : *answer;
}

std::optional<QString> TerminalPrompts::askFolderPath(const QString& question) {
    const std::optional<QString> answer = ask(question);
    if (!answer || answer->trimmed().isEmpty())
        return std::nullopt;
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(answer->trimmed()));
    if (!QFileInfo(path).isDir()) {
        std::fprintf(stderr, "plovik-cli: %s is not a folder\n", qPrintable(path));
        return std::nullopt;
    }
    return path;
}

void TerminalPrompts::askUserForDirectory(std::function<void(std::optional<QByteArray>)> completion) {
    completion(askDirectoryBookmark());
}

std::optional<QByteArray> TerminalPrompts::askDirectoryBookmark() {
    const std::optional<QString> path = askFolderPath(QStringLiteral("Pick a Directory (empty to cancel): "));
    if (!path)
        return std::nullopt;
    Error error;
    const QByteArray bookmark =
        Bookmark::bookmarkData(QUrl::fromLocalFile(*path), Bookmark::CreationWithSecurityScope, &error);
    if (bookmark.isEmpty()) {
        std::fprintf(stderr, "plovik-cli: %s\n",
                     TerminalText::utf8(error.localizedDescription()).constData());
        return std::nullopt;
    }
    return bookmark;
}

void TerminalPrompts::chooseFolder(const QString& message, const QString& title,
                                   std::function<void(std::optional<QUrl>)> completion) {
    completion(askNewFolder(message, title));
}

std::optional<QUrl> TerminalPrompts::askNewFolder(const QString& message, const QString& title) {
    if (!interactive_)
        return std::nullopt;
    if (aroundQuestion_)
        aroundQuestion_(true);
    std::fprintf(stderr, "%s\n", TerminalText::utf8(message).constData());
    const std::optional<QString> path = askFolderPath(QStringLiteral("%1 (empty to cancel): ").arg(title));
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path + QLatin1Char('/'));
}

void TerminalPrompts::showPrompt(AuthenticationPromptWindowController& controller) {
    if (!interactive_) {
        controller.modalFinished(AuthenticationPromptButton::Cancel);
        return;
    }
    if (aroundQuestion_)
        aroundQuestion_(true);
    std::fprintf(stderr, "The server %s asks for a user name and password.\n",
                 TerminalText::utf8(controller.service()).constData());
    if (controller.shouldShowKeypairHint())
        std::fprintf(stderr, "Leave the password empty to log in with the key pair of your SSH folder.\n");
    const QString known = controller.username();
    const std::optional<QString> user =
        ask(known.isEmpty() ? QStringLiteral("User name: ") : QStringLiteral("User name [%1]: ").arg(known));
    if (!user) {
        controller.modalFinished(AuthenticationPromptButton::Cancel);
        return;
    }
    if (!user->isEmpty())
        controller.setUsername(*user);
    const std::optional<QString> password = ask(QStringLiteral("Password: "), false);
    if (!password) {
        controller.modalFinished(AuthenticationPromptButton::Cancel);
        return;
    }
    controller.setPassword(*password);
    const std::optional<QString> save = ask(QStringLiteral("Save to keyring? [y/N]: "));
    if (!save) {
        controller.modalFinished(AuthenticationPromptButton::Cancel);
        return;
    }
    controller.setSaveToKeychain(isYes(*save));
    controller.modalFinished(AuthenticationPromptButton::Ok);
}

} // namespace plovik
