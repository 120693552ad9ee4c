#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

namespace plovik {

// The rows a command acts on: the clicked row alone when it lies outside the selection,
// otherwise the selection.
inline std::vector<qsizetype> targetRows(const std::vector<qsizetype>& selection,
                                         std::optional<qsizetype> clickedRow) {
    if (!clickedRow)
        return selection;
    for (const qsizetype row : selection) {
        if (row == *clickedRow)
            return selection;
    }
    return {*clickedRow};
}

} // namespace plovik
