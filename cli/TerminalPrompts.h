#pragma once

#include "credentials/AuthenticationPromptView.h"
#include "queue/PKFolderChooser.h"
#include "window/PKUserInput.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace plovik {

// The questions a download may need answered, asked on the terminal: credentials (the password
// not echoed, then whether to keep them in the keyring), a line of text, a folder. Without a
// terminal on standard input every question is answered as cancelled.
class TerminalPrompts : public PKUserInput, public PKFolderChooser, public AuthenticationPromptView {
public:
    // interactive: whether standard input is a terminal the user answers on.
    explicit TerminalPrompts(bool interactive);

    bool isInteractive() const { return interactive_; }

    // A password typed on the terminal without echo; none without a terminal or at end of input.
    std::optional<QString> askPassword(const QString& question) { return ask(question, false); }

    // The terminal answers at once: these return after calling the completion.
    void promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                             std::function<void(std::optional<QString>)> completion) override;
    void askUserForDirectory(std::function<void(std::optional<QByteArray>)> completion) override;
    void chooseFolder(const QString& message, const QString& title,
                      std::function<void(std::optional<QUrl>)> completion) override;

    void makeFirstResponder(AuthenticationPromptField) override {}
    void showPrompt(AuthenticationPromptWindowController& controller) override;
    void stopModalAndOrderOut() override {}

    // Called before and after a question, so that the progress display steps aside.
    void setAroundQuestion(std::function<void(bool asking)> hook) { aroundQuestion_ = std::move(hook); }

private:
    enum class LineRead { Line, End, Interrupted };
    LineRead readLine(std::string* line);
    // One line from the terminal; none at end of input or once SIGINT or SIGTERM has arrived.
    // echo false hides what is typed.
    std::optional<QString> ask(const QString& question, bool echo = true);
    std::optional<QString> askFolderPath(const QString& question);
    std::optional<QString> askLine(const QString& prompt, const QString& defaultValue);
    std::optional<QByteArray> askDirectoryBookmark();
    std::optional<QUrl> askNewFolder(const QString& message, const QString& title);

    bool interactive_;
    std::function<void(bool)> aroundQuestion_;
    std::string typedAhead_; // read from the terminal beyond the last answer
};

} // namespace plovik
