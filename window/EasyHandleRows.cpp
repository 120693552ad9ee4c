/*
 * Turns a download's handles into table rows: shownRanges picks the handles that get a row, then
 * refresh reads their values and works out a speed from the offsets kept by the previous refresh.
 * Those offsets are keyed by handle address and replaced as a whole, so a handle that was not
 * shown last time starts without a speed.
 */
#include "window/EasyHandleRows.h"

#include "common/States.h"

#include <QLocale>

namespace plovik {

QString EasyHandleRows::stateName(int handleState) {
    switch (handleState) {
    case CE_IDLE:
        return QStringLiteral("Idle");
    case CE_PAUSE_REQUESTED:
        return QStringLiteral("Pausing");
    case CE_PAUSED:
        return QStringLiteral("Paused");
    case CE_RESUME_REQUESTED:
        return QStringLiteral("Resuming");
    case CE_RUNNING:
        return QStringLiteral("Running");
    case CE_STOP_REQUESTED:
        return QStringLiteral("Stopping");
    case CE_COMPLETE:
        return QStringLiteral("Complete");
    case CE_FAILED:
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("Unknown");
    }
}

std::vector<CurlEasyPtr> EasyHandleRows::shownRanges(const std::vector<CurlEasyPtr>& handles) {
    std::vector<CurlEasy::Carrier> carriers;
    carriers.reserve(handles.size());
    QHash<int, quint64> latestTurn;
    for (const CurlEasyPtr& handle : handles) {
        // Read once and kept for the second loop, so both loops judge the same values even if a
        // transfer thread moves on in between.
        const CurlEasy::Carrier carrier = handle->carrier();
        carriers.push_back(carrier);
        if (carrier.connection >= 0 && carrier.turn > latestTurn.value(carrier.connection))
            latestTurn.insert(carrier.connection, carrier.turn);
    }
    std::vector<CurlEasyPtr> shown;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const CurlEasy& handle = *handles[i];
        const CurlEasy::Carrier& carrier = carriers[i];
        // An upper bound of 0 counts as bytes left, whatever bytesLeft() says.
        const bool bytesLeft = handle.upperBound() == 0 || handle.bytesLeft() > 0;
        // If connection 2 took ranges at turns 1 and 3, only the range of turn 3 passes. A
        // negative connection means none has taken the range, so the bytes left decide.
        if (carrier.connection >= 0 ? carrier.turn == latestTurn.value(carrier.connection) : bytesLeft)
            shown.push_back(handles[i]);
    }
    return shown;
}

void EasyHandleRows::refresh(const std::vector<CurlEasyPtr>& allHandles, qint64 elapsedMs) {
    const QLocale locale;
    const std::vector<CurlEasyPtr> handles = shownRanges(allHandles);
    QHash<const CurlEasy*, qint64> offsets;
    rows_.clear();
    rows_.reserve(handles.size());
    for (const CurlEasyPtr& handle : handles) {
        Row row;
        row.range = handle->isIndeterminate()
                        ? QStringLiteral("whole file")
                        : QStringLiteral("%1 – %2").arg(locale.toString(handle->lowerBound()),
                                                        locale.toString(handle->upperBound()));
        row.offset = handle->currentOffset();
        const int state = handle->currentState();
        row.state = stateName(state);
        row.ended = state == CE_COMPLETE || state == CE_FAILED;
        // An advance from 500,000 to 1,500,000 in 2,000 ms gives 500,000 bytes per second. Without
        // an earlier offset, elapsed time or advance the speed stays 0.
        const auto last = lastOffsets_.constFind(handle.get());
        if (last != lastOffsets_.constEnd() && elapsedMs > 0 && row.offset > *last)
            row.bytesPerSecond = (row.offset - *last) * 1000 / elapsedMs;
        offsets.insert(handle.get(), row.offset);
        rows_.push_back(row);
    }
    lastOffsets_ = std::move(offsets);
}

} // namespace plovik
