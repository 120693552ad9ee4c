#pragma once

#include <QValidator>

namespace plovik {

// Lets the connection box hold only digits, and never the single digit 0.
class ConnectionBoxValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

} // namespace plovik
