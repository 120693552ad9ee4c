#include "cli/TerminalColumns.h"

#include <QList>
#include <clocale>
#include <locale.h>
#include <wchar.h>

namespace plovik {

namespace {

// wcwidth follows the locale of the calling thread; the terminal's text is UTF-8 whatever the
// process's locale says, so the widths come from a UTF-8 locale of their own.
locale_t utf8Locale() {
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        return made ? made : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr));
    }();
    return locale;
}

class Utf8Widths {
public:
    Utf8Widths() : previous_(utf8Locale() ? ::uselocale(utf8Locale()) : locale_t(nullptr)) {}
    ~Utf8Widths() {
        if (previous_)
            ::uselocale(previous_);
    }
    Utf8Widths(const Utf8Widths&) = delete;
    Utf8Widths& operator=(const Utf8Widths&) = delete;

    // An unprintable character is shown as something one column wide.
    static int of(char32_t c) {
        const int columns = ::wcwidth(static_cast<wchar_t>(c));
        return columns < 0 ? 1 : columns;
    }

private:
    locale_t previous_;
};

} // namespace

int TerminalColumns::width(const QString& text) {
    const Utf8Widths widths;
    int columns = 0;
    for (const char32_t c : text.toUcs4())
        columns += Utf8Widths::of(c);
    return columns;
}

QString TerminalColumns::fitted(const QString& text, int columns, bool pad) {
    if (columns <= 0)
        return {};
    const Utf8Widths widths;
    const QList<uint> characters = text.toUcs4();
    int total = 0;
    for (const uint c : characters)
        total += Utf8Widths::of(c);
    QString result;
    int used = 0;
    if (total <= columns) {
        result = text;
        used = total;
    } else {
        // One column is kept for the ellipsis.
        for (const uint c : characters) {
            const int w = Utf8Widths::of(c);
            if (used + w > columns - 1)
                break;
            result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
            used += w;
        }
        result += QChar(0x2026);
        ++used;
    }
    if (pad && used < columns)
        result += QString(columns - used, u' ');
    return result;
}

} // namespace plovik
