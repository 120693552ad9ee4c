#pragma once

#include "common/Error.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <algorithm>

namespace plovik {

// The file a download's bytes go into, at their final offsets. Writes are positioned and
// clipped: nothing at or beyond the end a caller names is written.
class DataFile {
public:
    virtual ~DataFile() = default;

    // Writes the part of block that lies before end (0: no end) at location; answers the bytes
    // written, or -1 with the reason in error.
    virtual qint64 writeAt(QByteArrayView block, qint64 location, qint64 end, Error* error = nullptr) = 0;
    // Puts what was written on the disk (fdatasync), so that a saved offset never claims bytes a
    // power cut could lose.
    virtual bool flush(Error* error = nullptr) = 0;
    virtual bool truncate(qint64 size, Error* error = nullptr) = 0;
    virtual qint64 size() const = 0;

protected:
    // The length of block that may be written at location before end.
    static qint64 clippedLength(qint64 length, qint64 location, qint64 end) {
        if (end == 0)
            return length;
        return std::max<qint64>(std::min(length, end - location), 0);
    }
};

} // namespace plovik
