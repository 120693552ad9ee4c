#pragma once

#include "engine/CurlEasy.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <vector>

namespace plovik {

// The connection table of the info popover: one row per connection of a download, made only from
// the handles' atomically kept values (bounds, offset, state, carrier), never from libcurl calls
// on a handle a transfer thread is using. A connection's row is the range it took last: running,
// or done when nothing was left for it to take. A range no connection has taken yet has a row
// while it has bytes left (before the transfer, or waiting for a free connection); a range done in
// an earlier attempt, or left behind by a connection that went on to another, has none. The speed
// of a row is the offset's advance since the last refresh. Main thread.
class EasyHandleRows {
public:
    struct Row {
        QString range; // "lower – upper" in bytes, or "whole file"
        qint64 offset = 0;
        QString state;
        qint64 bytesPerSecond = 0;
        bool ended = false; // complete or failed: no speed to show
    };

    // Reads the handles again; elapsedMs is the time since the previous refresh (0 on the first).
    void refresh(const std::vector<CurlEasyPtr>& handles, qint64 elapsedMs);
    const std::vector<Row>& rows() const { return rows_; }

    static QString stateName(int handleState);
    // The ranges that have a row, in the order of the list.
    static std::vector<CurlEasyPtr> shownRanges(const std::vector<CurlEasyPtr>& handles);

private:
    std::vector<Row> rows_;
    QHash<const CurlEasy*, qint64> lastOffsets_;
};

} // namespace plovik
