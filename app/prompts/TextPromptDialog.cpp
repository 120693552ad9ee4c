/*
 * Lays out the prompt above an edit field and the shared button row; the caller reads text() after
 * the dialog is accepted.
 */
#include "app/prompts/TextPromptDialog.h"

#include "app/prompts/OkCancelButtons.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace plovik {

TextPromptDialog::TextPromptDialog(const QString& prompt, const QString& defaultValue, QWidget* parent)
    : QDialog(parent), field_(new QLineEdit(defaultValue, this)) {
    setWindowTitle(QStringLiteral("Plovik"));
    auto* message = new QLabel(prompt, this);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    field_->setFixedSize(300, 24);
    // With the default text selected, typing replaces it at once, and accepting without typing
    // returns it unchanged.
    field_->selectAll();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(field_);
    layout->addWidget(okCancelButtons(this));
}

QString TextPromptDialog::text() const {
    return field_->text();
}

} // namespace plovik
