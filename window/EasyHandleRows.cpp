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

void EasyHandleRows::refresh(const std::vector<CurlEasyPtr>& handles, qint64 elapsedMs) {
    const QLocale locale;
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
        row.state = stateName(handle->currentState());
        const auto last = lastOffsets_.constFind(handle.get());
        if (last != lastOffsets_.constEnd() && elapsedMs > 0 && row.offset > *last)
            row.bytesPerSecond = (row.offset - *last) * 1000 / elapsedMs;
        offsets.insert(handle.get(), row.offset);
        rows_.push_back(row);
    }
    lastOffsets_ = std::move(offsets);
}

} // namespace plovik
