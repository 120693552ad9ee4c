#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace plovik::TextPieces {

// Piece number index (from 0) of text cut at every occurrence of separator, empty pieces kept,
// as a split would give it; std::nullopt when there are fewer pieces. Case-sensitive.
std::optional<QString> piece(QStringView text, QStringView separator, qsizetype index);
// How many pieces the cut gives, at most limit (counting stops there).
qsizetype pieceCount(QStringView text, QStringView separator, qsizetype limit);

} // namespace plovik::TextPieces
