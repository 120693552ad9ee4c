#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace plovik {

// The value of a hexadecimal digit, or -1 for any other character.
int hexDigitValue(char c);

// Every percent escape of text replaced by its byte. None when a "%" is not followed by two
// hexadecimal digits, or when the bytes are not UTF-8.
std::optional<QByteArray> strictPercentDecodedUTF8(const QString& text);

} // namespace plovik
