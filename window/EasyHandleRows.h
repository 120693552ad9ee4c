#pragma once

#include "engine/CurlEasy.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <vector>

namespace plovik {

// The connection table of the info popover: one row per transfer handle of a download, made only
// from the handles' atomically kept values (bounds, offset, state), never from libcurl calls on a
// handle a transfer thread is using. The speed of a row is the offset's advance since the last
// refresh. Main thread.
class EasyHandleRows {
public:
    struct Row {
        QString range; // "lower – upper" in bytes, or "whole file"
        qint64 offset = 0;
        QString state;
        qint64 bytesPerSecond = 0;
    };

    // Reads the handles again; elapsedMs is the time since the previous refresh (0 on the first).
    void refresh(const std::vector<CurlEasyPtr>& handles, qint64 elapsedMs);
    const std::vector<Row>& rows() const { return rows_; }

    static QString stateName(int handleState);

private:
    std::vector<Row> rows_;
    QHash<const CurlEasy*, qint64> lastOffsets_;
};

} // namespace plovik
