#pragma once

#include <QString>

namespace plovik {

// Text measured the way a terminal lays it out: in columns, where a wide (East Asian) character
// takes two and a combining mark none, as wcwidth(3) counts them in a UTF-8 locale.
class TerminalColumns {
public:
    static int width(const QString& text);
    // text cut to at most columns, ending in "…" when cut; padded with spaces to exactly columns
    // when pad is set.
    static QString fitted(const QString& text, int columns, bool pad = false);
};

} // namespace plovik
