#pragma once

#include <QStringList>
#include <QStringView>

namespace plovik {

// Finds what the expression <a.*?href="(.+?)".*?> (case-insensitive, "." stopping at line
// breaks, lazy) captures, match after match, without a backtracking regex engine: a match never
// spans a line, and within a line the leftmost match is found with four forward searches, so a
// hostile page costs time linear in its length.
class HTMLAnchorScanner {
public:
    // The text between the quotes after href= of each match, in order, undecoded.
    static QStringList hrefValues(QStringView html);
    // The line terminators "." does not match: LF, VT, FF, CR, NEL, LS, PS.
    static bool isLineTerminator(QChar c);

private:
    static void scanLine(QStringView line, QStringList& values);
};

} // namespace plovik
