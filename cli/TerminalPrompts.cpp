/*
 * Asks its questions on standard error and reads the answers from standard input. Each entry point
 * builds a question that goes through ask() to readLine(), and a missing answer comes back as
 * nullopt, which ends in a cancel. The questions share typedAhead_, where input read past the end
 * of one line waits for the next. The hook for the progress display runs around the question in
 * ask(), and also ahead of text printed before a question. Completions run before the entry point
 * returns.
 */
#include "cli/TerminalPrompts.h"

#include "cli/SignalWatcher.h"
#include "cli/TerminalText.h"
#include "credentials/AuthenticationPromptWindowController.h"
#include "platform/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace plovik {

namespace {

// Turns echo off for its lifetime.
class EchoOff {
public:
    // When standard input is not a terminal, tcgetattr fails, active_ stays false and the
    // destructor changes nothing. Only the ECHO bit is cleared, so line editing works as before,
    // and TCSANOW keeps input that was typed but not yet read.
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

// Anything but y or yes counts as no, an empty answer included; " YES " is trimmed and lowered,
// and passes.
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
    std::string line;
    bool got = false;
    {
        // Echo goes off before the question shows: an answer typed as soon as it appears is
        // never echoed.
        std::optional<EchoOff> hidden;
        if (!echo)
            hidden.emplace();
        std::fputs(TerminalText::utf8(question).constData(), stderr);
        std::fflush(stderr);
        // End and Interrupted both count as no answer. Leaving the block restores the echo in
        // either case, before anything more is printed.
        got = readLine(&line) == LineRead::Line;
    }
    // The Enter that ended a hidden answer was not echoed, so the cursor is still on the
    // question's line.
    if (!echo)
        std::fputs("\n", stderr);
    // Runs after a failed read too, so that the display is not left waiting for the end of the
    // question.
    if (aroundQuestion_)
        aroundQuestion_(false);
    if (!got)
        return std::nullopt;
    return QString::fromStdString(line);
}

// Waits on standard input and on the termination signals together: SIGINT may be taken by any
// thread of the process, so a read that only a signal on this thread would cut short could wait
// on after an interrupt.
TerminalPrompts::LineRead TerminalPrompts::readLine(std::string* line) {
    for (;;) {
        // Checked on every pass and ahead of the buffer, so a termination signal wins over a line
        // already waiting there.
        if (SignalWatcher::terminationPending())
            return LineRead::Interrupted;
        // With "ann\nfilms\n" in the buffer, this call returns "ann" and the next one "films"
        // without polling. The newline is erased but not returned.
        if (const std::size_t end = typedAhead_.find('\n'); end != std::string::npos) {
            *line = typedAhead_.substr(0, end);
            typedAhead_.erase(0, end + 1);
            return LineRead::Line;
        }
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWatcher::terminationDescriptor(), POLLIN, 0}};
        // With a negative termination descriptor only the first entry is passed to poll; the
        // timeout of -1 waits without limit.
        if (::poll(watched, watched[1].fd < 0 ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return LineRead::End;
        }
        if (watched[1].revents != 0)
            continue; // the termination flag is set before the descriptor is written
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            // End of input: a last line without its newline still counts.
            if (typedAhead_.empty())
                return LineRead::End;
            *line = std::exchange(typedAhead_, std::string());
            return LineRead::Line;
        }
        // Text without a newline stays in the buffer while the loop waits for the rest, so a line
        // may be longer than one chunk.
        typedAhead_.append(chunk, static_cast<std::size_t>(got));
    }
}

void TerminalPrompts::promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                                          std::function<void(std::optional<QString>)> completion) {
    completion(askLine(prompt, defaultValue));
}

// An empty answer takes the default, while one of spaces alone is returned as typed. Both values
// go into one arg() call, so a "%2" inside the prompt is not taken for a placeholder.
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
    // A relative answer starts at the process's working directory: in /home/ann, "dl/../films/"
    // becomes "/home/ann/films".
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
    // The message is printed ahead of ask(), so the display must step aside here already. ask()
    // then calls the hook with true again and once with false, so the hook has to bear two true
    // calls in a row.
    if (aroundQuestion_)
        aroundQuestion_(true);
    // The line end stands in the format because utf8() would turn a newline within the text into
    // "?".
    std::fprintf(stderr, "%s\n", TerminalText::utf8(message).constData());
    const std::optional<QString> path = askFolderPath(QStringLiteral("%1 (empty to cancel): ").arg(title));
    if (!path)
        return std::nullopt;
    // cleanPath() dropped the trailing slash; with it, a name resolved against the URL lands
    // inside the folder instead of replacing its last part.
    return QUrl::fromLocalFile(*path + QLatin1Char('/'));
}

// Each path calls modalFinished() once, with Ok only after all three questions were answered.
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
    // An empty answer keeps the name the controller already holds, the one shown in brackets.
    if (!user->isEmpty())
        controller.setUsername(*user);
    const std::optional<QString> password = ask(QStringLiteral("Password: "), false);
    if (!password) {
        controller.modalFinished(AuthenticationPromptButton::Cancel);
        return;
    }
    // An empty password is an answer and not a cancel, since the key pair login relies on it.
    // Spaces are kept, as they may belong to the password.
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
