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

void AuthenticationPromptWindowController::promptAuthenticationForToken(const PKAuthTokenPtr& token) {
    setUsername(token ? token->username() : QString());
    setPassword(token ? token->password() : QString());
    setService(token ? token->service() : QString());
    awaitingAnswer_ = true;
    // Keep the view alive through its modal run even if it is replaced meanwhile.
    const std::shared_ptr<AuthenticationPromptView> view = view_;
    if (view) {
        ensureFocus();
        view->runModal(*this);
    }
    if (awaitingAnswer_)
        answer(AuthenticationPromptButton::Cancel);
}

void AuthenticationPromptWindowController::modalFinished(AuthenticationPromptButton sender) {
    if (!awaitingAnswer_)
        return;
    answer(sender);
    if (view_)
        view_->stopModalAndOrderOut();
}

void AuthenticationPromptWindowController::ensureFocus() {
    if (!view_)
        return;
    view_->makeFirstResponder(username_.isEmpty() ? AuthenticationPromptField::Username
                                                  : AuthenticationPromptField::Password);
}

void AuthenticationPromptWindowController::setUsername(const QString& username) {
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
    awaitingAnswer_ = false;
    if (!delegate_)
        return;
    if (sender == AuthenticationPromptButton::Ok)
        delegate_->promptCompletedWithResult(PKAuthToken::create(service_, username_, password_),
                                             saveToKeychain_);
    else
        delegate_->promptCanceled();
}

} // namespace plovik
