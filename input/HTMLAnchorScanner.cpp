#include "HTMLAnchorScanner.h"

namespace plovik {

bool HTMLAnchorScanner::isLineTerminator(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringList HTMLAnchorScanner::hrefValues(QStringView html) {
    QStringList values;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= html.size(); ++i) {
        if (i == html.size() || isLineTerminator(html[i])) {
            scanLine(html.mid(lineStart, i - lineStart), values);
            lineStart = i + 1;
        }
    }
    return values;
}

// For a start at "<a", the lazy ".*?" settles on the first href=" after it; the lazy group then
// ends at the first quote that leaves at least one character in it, and the match needs a ">"
// somewhere after that quote. Every later start would find the same or a later href=" and quote,
// so when the first start fails, the rest of the line has no match.
void HTMLAnchorScanner::scanLine(QStringView line, QStringList& values) {
    static constexpr QStringView anchorOpen = u"<a";
    static constexpr QStringView hrefOpen = u"href=\"";
    const qsizetype lastClose = line.lastIndexOf(u'>');
    qsizetype from = 0;
    while (true) {
        const qsizetype anchor = line.indexOf(anchorOpen, from, Qt::CaseInsensitive);
        if (anchor < 0)
            return;
        const qsizetype href = line.indexOf(hrefOpen, anchor + anchorOpen.size(), Qt::CaseInsensitive);
        if (href < 0)
            return;
        const qsizetype valueStart = href + hrefOpen.size();
        const qsizetype quote = line.indexOf(u'"', valueStart + 1);
        if (quote < 0 || quote >= lastClose)
            return;
        const qsizetype close = line.indexOf(u'>', quote + 1);
        values.append(line.mid(valueStart, quote - valueStart).toString());
        from = close + 1;
    }
}

} // namespace plovik
