#pragma once

#include <QtGlobal>
#include <vector>

namespace plovik {

// One byte range [lower, upper) of a file.
struct ByteRange {
    qint64 lower = 0;
    qint64 upper = 0;
    bool operator==(const ByteRange&) const = default;
};

// The ranges a file of size bytes is split into for partitions connections: contiguous, at most
// partitions of them, each at least minimum bytes long (the last takes the remainder). A size of 0 (unknown)
// gives the one range {0, 0}, which stands for the whole resource.
std::vector<ByteRange> RangePartition(qint64 size, quint64 partitions, qint64 minimum);

} // namespace plovik
