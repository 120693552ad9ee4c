#include "app/prompts/TextPromptDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    field_->selectAll();
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(field_);
    layout->addWidget(buttons);
}

QString TextPromptDialog::text() const {
    return field_->text();
}

} // namespace plovik
