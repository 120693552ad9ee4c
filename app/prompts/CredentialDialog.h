#pragma once

#include "credentials/AuthenticationPromptView.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace plovik {

// The credential prompt: the service, a user name field, a hidden password field, the choice to
// keep the entry in the keyring (kept from one prompt to the next by the controller) and, for an
// SFTP service once a key folder has been chosen, the hint that key pairs are tried. The
// controller decides; this only shows and reports. It opens with open(), window-modal over its
// parent, and reports the button when the dialog finishes.
class CredentialDialog : public QDialog, public AuthenticationPromptView {
    Q_OBJECT
public:
    explicit CredentialDialog(QWidget* parent = nullptr);

    void makeFirstResponder(AuthenticationPromptField field) override;
    void showPrompt(AuthenticationPromptWindowController& controller) override;
    void stopModalAndOrderOut() override;

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* saveToKeychainBox() const { return saveToKeychain_; }
    QLabel* keypairHint() const { return keypairHint_; }

private:
    QLabel* service_;
    QLineEdit* username_;
    QLineEdit* password_;
    QCheckBox* saveToKeychain_;
    QLabel* keypairHint_;
    AuthenticationPromptField focus_ = AuthenticationPromptField::Username;
    QMetaObject::Connection finishedConnection_;
};

} // namespace plovik
