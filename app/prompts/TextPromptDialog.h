#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace plovik {

// One line of text asked for: the prompt, a 300 by 24 pixel field holding the default text, "OK"
// (the default button) and "Cancel".
class TextPromptDialog : public QDialog {
    Q_OBJECT
public:
    TextPromptDialog(const QString& prompt, const QString& defaultValue, QWidget* parent = nullptr);

    QString text() const;
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

} // namespace plovik
