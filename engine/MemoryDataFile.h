#pragma once

#include "engine/DataFile.h"

#include <QByteArray>
#include <mutex>

namespace plovik {

// A data file in memory, for tests of what reaches the file: the same clipping as on disk, and
// a count of flushes.
class MemoryDataFile : public DataFile {
public:
    qint64 writeAt(QByteArrayView block, qint64 location, qint64 end, Error* error = nullptr) override;
    bool flush(Error* error = nullptr) override;
    bool truncate(qint64 size, Error* error = nullptr) override;
    qint64 size() const override;

    QByteArray bytes() const;
    int flushCount() const;

private:
    mutable std::mutex mutex_;
    QByteArray bytes_;
    int flushes_ = 0;
};

} // namespace plovik
