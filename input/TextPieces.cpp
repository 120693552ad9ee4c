/*
 * Cuts text at a separator without building the whole list, searching only as far as the wanted
 * piece or count.
 */
#include "TextPieces.h"

namespace plovik::TextPieces {

std::optional<QString> piece(QStringView text, QStringView separator, qsizetype index) {
    qsizetype start = 0;
    // Each round moves start past one separator: in "a//b" cut at "/", index 1 is empty and index
    // 2 is "b".
    for (qsizetype i = 0; i < index; ++i) {
        const qsizetype found = text.indexOf(separator, start);
        if (found < 0)
            return std::nullopt;
        start = found + separator.size();
    }
    const qsizetype end = text.indexOf(separator, start);
    return (end < 0 ? text.mid(start) : text.mid(start, end - start)).toString();
}

qsizetype pieceCount(QStringView text, QStringView separator, qsizetype limit) {
    qsizetype count = 1;
    qsizetype start = 0;
    while (count < limit) {
        const qsizetype found = text.indexOf(separator, start);
        if (found < 0)
            break;
        ++count;
        start = found + separator.size();
    }
    return count;
}

} // namespace plovik::TextPieces
