/*
 * Overwrites control characters one for one before encoding, so "a\nb" becomes "a?b"; callers
 * therefore add their line ends afterwards.
 */
#include "TerminalText.h"

namespace plovik {

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString TerminalText::printable(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (isControl(c.unicode()))
            c = u'?';
    }
    return result;
}

QByteArray TerminalText::utf8(const QString& text) {
    return printable(text).toUtf8();
}

} // namespace plovik
