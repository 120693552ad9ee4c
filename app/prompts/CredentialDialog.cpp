/*
 * Shows a credential prompt for a controller and hands the answer back when the dialog finishes.
 * showPrompt() fills the fields from the controller and returns at once; the finished() handler
 * later copies the fields back and reports the button. stopModalAndOrderOut() takes the dialog
 * down without reporting. One dialog can serve several prompts, so finishedConnection_ tracks the
 * single handler in force.
 */
#include "app/prompts/CredentialDialog.h"

#include "app/prompts/OkCancelButtons.h"
#include "credentials/AuthenticationPromptWindowController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace plovik {

CredentialDialog::CredentialDialog(QWidget* parent)
    : QDialog(parent), service_(new QLabel(this)), username_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      saveToKeychain_(new QCheckBox(QStringLiteral("Remember this password in the keyring"), this)),
      keypairHint_(
          new QLabel(QStringLiteral("Key pairs in the chosen SSH key folder are tried first."), this)) {
    setWindowTitle(QStringLiteral("Authentication Required"));
    service_->setWordWrap(true);
    password_->setEchoMode(QLineEdit::Password);
    keypairHint_->setWordWrap(true);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Name:"), username_);
    fields->addRow(QStringLiteral("Password:"), password_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(service_);
    layout->addLayout(fields);
    layout->addWidget(saveToKeychain_);
    layout->addWidget(keypairHint_);
    layout->addWidget(okCancelButtons(this));
}

// The field is remembered as well as focused, because showPrompt() applies the choice again from
// the event loop once the dialog is open.
void CredentialDialog::makeFirstResponder(AuthenticationPromptField field) {
    focus_ = field;
    (field == AuthenticationPromptField::Password ? password_ : username_)->setFocus();
}

void CredentialDialog::showPrompt(AuthenticationPromptWindowController& controller) {
    service_->setText(
        QStringLiteral("The server %1 asks for a name and password.").arg(controller.service()));
    username_->setText(controller.username());
    password_->setText(controller.password());
    saveToKeychain_->setChecked(controller.saveToKeychain());
    keypairHint_->setVisible(controller.shouldShowKeypairHint());
    // The controller outlives every prompt it shows; the button goes to it once pressed.
    disconnect(finishedConnection_);
    // The previous handler has just been dropped, so showing a second prompt on this dialog cannot
    // make one button press report twice.
    finishedConnection_ = connect(this, &QDialog::finished, this, [this, &controller](int result) {
        // Dropped before the controller is told: should modalFinished() lead to another
        // showPrompt(), a later disconnect would remove the new prompt's handler instead of this
        // one.
        disconnect(finishedConnection_);
        // The fields are copied before modalFinished(), so the controller already holds them when
        // it acts on the button. This happens on Cancel too.
        controller.setUsername(username_->text());
        controller.setPassword(password_->text());
        controller.setSaveToKeychain(saveToKeychain_->isChecked());
        // Anything but Accepted counts as Cancel, which covers Escape and closing the window.
        controller.modalFinished(result == QDialog::Accepted ? AuthenticationPromptButton::Ok
                                                             : AuthenticationPromptButton::Cancel);
    });
    // The focus goes where ensureFocus() asked, once the dialog shows.
    QMetaObject::invokeMethod(
        this, [this] { makeFirstResponder(focus_); }, Qt::QueuedConnection);
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    open();
}

void CredentialDialog::stopModalAndOrderOut() {
    // Dropped before hiding, so that taking the prompt down is not reported to the controller as a
    // button press.
    disconnect(finishedConnection_);
    hide();
}

} // namespace plovik
