/*
 * Converts between numbers and the text of an input field, and decides which text may stand there
 * while it is edited. Validation and conversion are separate: objectValueForString also takes
 * spaces and signs, which isStringValidNumber refuses.
 */
#include "input/StringNumberFormatter.h"

#include <limits>

namespace plovik {

QString StringNumberFormatter::stringForObjectValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble());
    default:
        Q_ASSERT_X(false, "StringNumberFormatter", "value is neither a string nor a number");
        return {};
    }
}

qint64 StringNumberFormatter::objectValueForString(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Saturates instead of overflowing, as a scanner of a too long number does.
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // Tests before multiplying, so that value never overflows. At 922337203685477580 a further
        // 7 still fits and gives the maximum exactly, while an 8 saturates.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    // Saturated negative text gives -limit, one above the smallest qint64, so the negation cannot
    // overflow.
    return negative ? -value : value;
}

bool StringNumberFormatter::isStringValidNumber(const QString& text) {
    // The empty text passes the loop below, which lets the field be cleared before a new number is
    // typed.
    if (text == QStringLiteral("0"))
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace plovik
