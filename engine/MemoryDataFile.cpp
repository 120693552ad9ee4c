/*
 * Stores a download's bytes in one growing array, with a mutex around each access to it.
 */
#include "engine/MemoryDataFile.h"

namespace plovik {

qint64 MemoryDataFile::writeAt(QByteArrayView block, qint64 location, qint64 end, Error*) {
    const qint64 length = clippedLength(block.size(), location, end);
    // Ten bytes at 95 with end 100 are clipped to five; a block starting at 100 gives zero and
    // leaves the size alone.
    if (length == 0)
        return 0;
    std::lock_guard lock(mutex_);
    // Writing past the current size fills the gap with zero bytes, as a sparse file reads.
    if (bytes_.size() < location + length)
        bytes_.resize(location + length, '\0');
    std::copy_n(block.data(), length, bytes_.data() + location);
    return length;
}

bool MemoryDataFile::flush(Error*) {
    std::lock_guard lock(mutex_);
    ++flushes_;
    return true;
}

bool MemoryDataFile::truncate(qint64 size, Error*) {
    std::lock_guard lock(mutex_);
    bytes_.resize(size, '\0');
    return true;
}

qint64 MemoryDataFile::size() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

QByteArray MemoryDataFile::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

int MemoryDataFile::flushCount() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

} // namespace plovik
