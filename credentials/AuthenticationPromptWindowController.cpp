/*
 * Puts credential questions to the view one at a time and keeps the others waiting in order.
 * showNext() loads the front prompt into the fields and shows it; modalFinished() takes the
 * button, has answer() tell the delegate and then the completion, and moves on to the next.
 * awaitingAnswer_ is true while a shown prompt is open, and showing_ while the loop in showNext()
 * runs. Without a view a prompt is answered as cancelled.
 */
#include "AuthenticationPromptWindowController.h"

#include "credentials/AuthenticationPromptDelegate.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

namespace plovik {

AuthenticationPromptWindowController::AuthenticationPromptWindowController(
    AuthenticationPromptDelegate* delegate, UserDefaults& defaults, QObject* parent)
    : QObject(parent), delegate_(delegate), defaults_(defaults) {}

AuthenticationPromptWindowController::~AuthenticationPromptWindowController() = default;

void AuthenticationPromptWindowController::setView(std::shared_ptr<AuthenticationPromptView> view) {
    view_ = std::move(view);
}

void AuthenticationPromptWindowController::promptAuthenticationForToken(const PKAuthTokenPtr& token,
                                                                        std::function<void()> completion) {
    // Queued even when nothing is open, so that one path shows them all. If a prompt is open,
    // modalFinished() gets to this one later.
    waiting_.push_back({token, std::move(completion)});
    if (!awaitingAnswer_)
        showNext();
}

void AuthenticationPromptWindowController::showNext() {
    // A view that answers while being shown ends its prompt inside showPrompt(); the loop then goes on
    // with the next waiting one instead of nesting a call per prompt.
    if (showing_)
        return;
    showing_ = true;
    // With two prompts waiting and a view that answers at once, showPrompt() runs modalFinished(),
    // whose showNext() returns at the check above; awaitingAnswer_ is false again, so this loop
    // shows the second.
    while (!awaitingAnswer_ && !waiting_.empty()) {
        Prompt next = std::move(waiting_.front());
        waiting_.pop_front();
        // The save-to-keychain choice is not set here, so it carries over from the prompt before.
        setUsername(next.token ? next.token->username() : QString());
        setPassword(next.token ? next.token->password() : QString());
        setService(next.token ? next.token->service() : QString());
        // This and the completion must be in place before showPrompt(): modalFinished() ignores a
        // button while no answer is awaited, and the view may press one inside that call.
        awaitingAnswer_ = true;
        completion_ = std::move(next.completion);
        // Keep the view alive while it is shown even if it is replaced meanwhile.
        const std::shared_ptr<AuthenticationPromptView> view = view_;
        if (view) {
            ensureFocus();
            view->showPrompt(*this);
        } else {
            // No button will come, so the prompt is settled here and its completion still runs.
            awaitingAnswer_ = false;
            answer(AuthenticationPromptButton::Cancel);
        }
    }
    showing_ = false;
}

void AuthenticationPromptWindowController::modalFinished(AuthenticationPromptButton sender) {
    // A second press for the same prompt ends here, so the delegate hears one answer.
    if (!awaitingAnswer_)
        return;
    // Settled before the view hides, so that nothing the hiding sets off answers again.
    awaitingAnswer_ = false;
    if (view_)
        view_->stopModalAndOrderOut();
    // Must come before showNext(), which overwrites the user name, password and service that the
    // answer is built from.
    answer(sender);
    showNext();
}

void AuthenticationPromptWindowController::ensureFocus() {
    if (!view_)
        return;
    view_->makeFirstResponder(username_.isEmpty() ? AuthenticationPromptField::Username
                                                  : AuthenticationPromptField::Password);
}

void AuthenticationPromptWindowController::setUsername(const QString& username) {
    // An unchanged value emits nothing, so a view that writes back what it was just told causes no
    // endless round of signals. The other setters do the same.
    if (username == username_)
        return;
    username_ = username;
    emit usernameChanged();
}

void AuthenticationPromptWindowController::setPassword(const QString& password) {
    if (password == password_)
        return;
    password_ = password;
    emit passwordChanged();
}

void AuthenticationPromptWindowController::setSaveToKeychain(bool save) {
    if (save == saveToKeychain_)
        return;
    saveToKeychain_ = save;
    emit saveToKeychainChanged();
}

bool AuthenticationPromptWindowController::shouldShowKeypairHint() const {
    return service_.startsWith(QLatin1String("sftp")) &&
           !defaults_.data(SettingsKey::sshDirectoryBookmark()).isEmpty();
}

void AuthenticationPromptWindowController::setService(const QString& service) {
    if (service == service_)
        return;
    service_ = service;
    emit serviceChanged();
}

void AuthenticationPromptWindowController::answer(AuthenticationPromptButton sender) {
    // Taken out of the member first, because the completion may ask for another prompt, which
    // stores its own completion there. A moved-from std::function has no specified content, hence
    // the explicit reset.
    const std::function<void()> completion = std::move(completion_);
    completion_ = nullptr;
    if (delegate_) {
        if (sender == AuthenticationPromptButton::Ok)
            delegate_->promptCompletedWithResult(PKAuthToken::create(service_, username_, password_),
                                                 saveToKeychain_);
        else
            delegate_->promptCanceled();
    }
    // Last, because the completion may read what the delegate call has just set, as
    // AuthenticationManager's does with popupDidSucceed_.
    if (completion)
        completion();
}

} // namespace plovik
