/*
 * Decodes five named entities and numeric references in one pass from left to right. The main loop
 * copies plain text up to the next ampersand, and the helpers advance the shared position past
 * what they used. Output is never read again, so "&amp;lt;" becomes "&lt;" and not "<". What can't
 * be decoded stays as written.
 */
#include "HTMLEntities.h"

#include "common/Log.h"
#include "common/PercentDecoding.h"

#include <QStringView>
#include <limits>

namespace plovik::HTMLEntities {

namespace {

struct NamedEntity {
    QStringView name;
    QChar character;
};

constexpr NamedEntity namedEntities[] = {
    {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
};

// The range check comes before the narrowing to char; otherwise U+0141 could pass as "A", its low
// byte being 0x41. With base 10 the letters a to f are refused.
int digitValue(QChar c, int base) {
    const int value = c.unicode() < 0x80 ? hexDigitValue(static_cast<char>(c.unicode())) : -1;
    return value < base ? value : -1;
}

// Reads an unsigned hexadecimal number at position; values past 32 bits saturate, as the
// platform's scanner does. Returns false, leaving position alone, when no digit is there.
bool scanHex(QStringView text, qsizetype& position, quint32& number) {
    qsizetype i = position;
    quint64 value = 0;
    while (i < text.size() && digitValue(text[i], 16) >= 0) {
        // Capping at every digit keeps the product far within 64 bits, however long the digit run
        // is.
        value = std::min<quint64>(value * 16 + quint64(digitValue(text[i], 16)),
                                  std::numeric_limits<quint32>::max());
        ++i;
    }
    if (i == position)
        return false;
    number = quint32(value);
    position = i;
    return true;
}

// Reads a decimal integer with an optional sign, saturating at the limits of a 32-bit int.
bool scanDecimal(QStringView text, qsizetype& position, qint32& number) {
    qsizetype i = position;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 value = 0;
    // The limit applies to the magnitude, which is one larger for negative numbers: 2147483648
    // against 2147483647.
    const qint64 limit =
        negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    while (i < text.size() && digitValue(text[i], 10) >= 0) {
        value = std::min<qint64>(value * 10 + digitValue(text[i], 10), limit);
        ++i;
    }
    // A sign without digits fails with position still before the sign, so the caller copies the
    // sign as text.
    if (i == digitsStart)
        return false;
    number = qint32(negative ? -value : value);
    position = i;
    return true;
}

bool endsMalformedEntity(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u';';
}

// At "&#" (position just after it): appends the character, or the text as written with a
// warning, and moves position past what was used.
void decodeNumericEntity(QStringView text, qsizetype& position, QString& result) {
    QStringView x;
    if (position < text.size() && (text[position] == u'x' || text[position] == u'X')) {
        // Kept as written, so that a failed entity gets back its "x" or "X".
        x = text.mid(position, 1);
        ++position;
    }
    bool found = false;
    quint32 codeUnit = 0;
    if (!x.isEmpty()) {
        found = scanHex(text, position, codeUnit);
    } else {
        qint32 decimal = 0;
        found = scanDecimal(text, position, decimal);
        codeUnit = quint32(decimal);
    }
    if (found) {
        result.append(QChar(char16_t(codeUnit & 0xFFFF)));
        // The semicolon is optional: "&#65;" and "&#65" both give "A".
        if (position < text.size() && text[position] == u';')
            ++position;
        return;
    }
    // The ending character is left for the main loop: "&#zz;" gives "&#zz" here and the ";" with
    // the next copy. An ampersand does not end the run, so in "&#&lt;" the inner entity stays
    // undecoded.
    qsizetype end = position;
    while (end < text.size() && !endsMalformedEntity(text[end]))
        ++end;
    const QStringView unknown = text.mid(position, end - position);
    result.append(u"&#");
    result.append(x);
    result.append(unknown);
    PKLogWarn("Expected numeric character entity but got &#{}{};", x.toString(), unknown.toString());
    position = end;
}

} // namespace

QString stringByDecodingXMLEntities(const QString& text) {
    if (!text.contains(u'&'))
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 4);
    const QStringView view(text);
    qsizetype position = 0;
    while (true) {
        const qsizetype ampersand = view.indexOf(u'&', position);
        // A length of -1 takes everything to the end of the text.
        result.append(view.mid(position, ampersand < 0 ? -1 : ampersand - position));
        if (ampersand < 0)
            break;
        position = ampersand;
        bool matched = false;
        for (const NamedEntity& entity : namedEntities) {
            // The names include their semicolon, so "&AMP;" matches but "&amp" without one does
            // not.
            if (view.mid(position).startsWith(entity.name, Qt::CaseInsensitive)) {
                result.append(entity.character);
                position += entity.name.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (view.mid(position).startsWith(u"&#")) {
            position += 2;
            decodeNumericEntity(view, position, result);
            continue;
        }
        // For "&nbsp;" only the ampersand is copied here and the rest follows as plain text.
        // Stepping past it keeps the loop from finding the same ampersand forever.
        result.append(u'&');
        ++position;
    }
    return result;
}

} // namespace plovik::HTMLEntities
