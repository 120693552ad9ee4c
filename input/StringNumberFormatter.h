#pragma once

#include <QString>
#include <QVariant>

namespace plovik {

// Restricts the add sheet's connection box to a positive whole number while the user types, and
// turns its text into a number.
class StringNumberFormatter {
public:
    // A string unchanged, a number as its decimal text; any other value is a programming error
    // and gives an empty string.
    static QString stringForObjectValue(const QVariant& value);
    static QString editingStringForObjectValue(const QVariant& value) { return stringForObjectValue(value); }

    // The integer value of text: leading spaces skipped, an optional sign, then digits; text
    // without digits gives 0. Always succeeds.
    static qint64 objectValueForString(const QString& text);

    static bool isPartialStringValid(const QString& partial) { return isStringValidNumber(partial); }
    // Only the digits 0 to 9 (the empty text qualifies), and not exactly "0".
    static bool isStringValidNumber(const QString& text);
};

} // namespace plovik
