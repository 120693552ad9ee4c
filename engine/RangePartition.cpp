#include "engine/RangePartition.h"

#include <algorithm>

namespace plovik {

std::vector<ByteRange> RangePartition(qint64 size, quint64 partitions, qint64 minimum) {
    if (size <= 0)
        return {ByteRange{0, 0}};
    minimum = std::max<qint64>(minimum, 1);
    partitions = std::max<quint64>(partitions, 1);
    const auto chunk = static_cast<qint64>(static_cast<quint64>(size) / partitions);
    const qint64 step = std::max(chunk, minimum);
    std::vector<ByteRange> ranges;
    for (qint64 lower = 0;; lower = ranges.back().upper) {
        const qint64 upper = lower + step;
        // The remainder of the division joins the last range even where it is not shorter than
        // the minimum: a range of its own would wait for a connection.
        if (upper + minimum > size || ranges.size() + 1 == partitions) {
            ranges.push_back({lower, size});
            return ranges;
        }
        ranges.push_back({lower, upper});
    }
}

} // namespace plovik
