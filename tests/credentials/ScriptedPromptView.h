#pragma once

#include "credentials/AuthenticationPromptView.h"
#include "credentials/AuthenticationPromptWindowController.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plovik::test {

// Stands in for a front end's prompt: records what the prompt showed and where the focus went,
// then plays the user's part (edit the fields, tick the box, press a button) from a script.
class ScriptedPromptView : public AuthenticationPromptView {
public:
    struct Shown {
        QString service;
        QString username;
        QString password;
        bool keypairHint = false;
        std::optional<AuthenticationPromptField> focus;
    };
    using Script = std::function<void(AuthenticationPromptWindowController&)>;

    // Each prompt takes the next script, played while the prompt is shown; with none left (or a
    // script that presses no button) the prompt stays open until the controller is answered.
    std::vector<Script> scripts;
    std::vector<Shown> shown;
    int stopCount = 0;

    void makeFirstResponder(AuthenticationPromptField field) override { pendingFocus_ = field; }
    void showPrompt(AuthenticationPromptWindowController& controller) override {
        shown.push_back({controller.service(), controller.username(), controller.password(),
                         controller.shouldShowKeypairHint(), pendingFocus_});
        pendingFocus_.reset();
        if (shown.size() <= scripts.size())
            scripts[shown.size() - 1](controller);
    }
    void stopModalAndOrderOut() override { ++stopCount; }

    // Scripts for the usual answers.
    static Script answer(const QString& username, const QString& password, bool save) {
        return [=](AuthenticationPromptWindowController& controller) {
            controller.setUsername(username);
            controller.setPassword(password);
            controller.setSaveToKeychain(save);
            controller.modalFinished(AuthenticationPromptButton::Ok);
        };
    }
    static Script cancel() {
        return [](AuthenticationPromptWindowController& controller) {
            controller.modalFinished(AuthenticationPromptButton::Cancel);
        };
    }

private:
    std::optional<AuthenticationPromptField> pendingFocus_;
};

// Asks manager for credentials for url; the answer when the prompt was answered before the call
// returned, none while it is still open.
template <typename Manager> std::optional<bool> promptNow(Manager& manager, const QUrl& url) {
    const auto confirmed = std::make_shared<std::optional<bool>>();
    manager.promptUserForCredentialsForURL(url, [confirmed](bool answer) { *confirmed = answer; });
    return *confirmed;
}

} // namespace plovik::test
