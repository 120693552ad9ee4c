/*
 * Checks how a download is cut into byte ranges, one curl handle for each, and where a range may
 * be split later. Ranges include their lower bound and exclude the upper one, so neighbours share
 * a number. The tests read the bounds from freshly created handles and run no transfer. Those that
 * change the minimum chunk size remove it again, because the settings are shared by the process.
 */
#include "engine/CURLRemoteFile.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace plovik;

namespace {

std::vector<std::pair<qint64, qint64>> rangesFor(qint64 size, quint64 partitions, bool multipart = true) {
    auto download = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/file.bin")), partitions,
                                           QUrl::fromLocalFile(QStringLiteral("/tmp")));
    // Range support and size are set by hand, in place of what a preparation would learn from a
    // server.
    download->setSupportsMultipartDownloads(multipart);
    download->setFileSize(size);
    std::vector<std::pair<qint64, qint64>> ranges;
    for (const CurlEasyPtr& handle : download->createCurlHandles()) {
        // A new handle has received nothing, so its offset stands at the start of its range.
        EXPECT_EQ(handle->currentOffset(), handle->lowerBound());
        EXPECT_EQ(handle->delegate(), download.get());
        ranges.emplace_back(handle->lowerBound(), handle->upperBound());
    }
    return ranges;
}

} // namespace

TEST(Partitioning, RangesAreContiguousAndTheLastTakesTheRemainder) {
    std::vector<std::pair<qint64, qint64>> tenMillion;
    for (qint64 i = 0; i < 10; ++i)
        tenMillion.emplace_back(i * 1000000, (i + 1) * 1000000);
    EXPECT_EQ(rangesFor(10000000, 10), tenMillion);

    auto withRemainder = tenMillion;
    // 10000005 over 10 gives 1000000 each with 5 left over, so the last range is 1000005 bytes
    // long.
    withRemainder.back().second = 10000005;
    EXPECT_EQ(rangesFor(10000005, 10), withRemainder);
}

TEST(Partitioning, SmallFilesGetFewerRangesOfAtLeastTheMinimum) {
    using Ranges = std::vector<std::pair<qint64, qint64>>;
    // 5000 over 10 would be 500 bytes, below the minimum of 1024. Four whole chunks fit, and the
    // last takes 5000 - 3072 = 1928 bytes. The two sizes below are under one chunk and stay whole.
    EXPECT_EQ(rangesFor(5000, 10), (Ranges{{0, 1024}, {1024, 2048}, {2048, 3072}, {3072, 5000}}));
    EXPECT_EQ(rangesFor(1000, 10), (Ranges{{0, 1000}}));
    EXPECT_EQ(rangesFor(100, 10), (Ranges{{0, 100}}));
}

TEST(Partitioning, WithoutRangeSupportOrSizeThereIsOneHandle) {
    using Ranges = std::vector<std::pair<qint64, qint64>>;
    EXPECT_EQ(rangesFor(10000000, 10, false), (Ranges{{0, 10000000}}));
    // With no known size the upper bound is 0, which here means no known end and not an empty
    // range.
    EXPECT_EQ(rangesFor(0, 10), (Ranges{{0, 0}}));
}

TEST(Partitioning, MinimumChunkSizeComesFromTheSettings) {
    UserDefaults::standard().setObject(SettingsKey::minimumChunkSize(), 4000);
    using Ranges = std::vector<std::pair<qint64, qint64>>;
    // An even share of 1000 is below the minimum of 4000. Two chunks fit into 10000, and the
    // second also takes the 2000 left over.
    EXPECT_EQ(rangesFor(10000, 10), (Ranges{{0, 4000}, {4000, 10000}}));
    UserDefaults::standard().remove(SettingsKey::minimumChunkSize());
}

// 64 MiB over 10 leaves 4 bytes over: they go to the last range, whatever the minimum. A setting
// that is not positive (as a missing one reads) is the shipped 1024 bytes, not a step of one byte.
TEST(Partitioning, NeverMoreRangesThanConnections) {
    const qint64 size = 64LL << 20;
    // Rounded down to 6710886, so the last range holds 6710890 bytes.
    const qint64 chunk = size / 10;
    struct Case {
        qint64 setting, minimum;
    };
    // Minimums of 1 and 4 would let the 4 leftover bytes form an eleventh range if only the
    // minimum were checked; 5 is the first that would not.
    for (const Case c : {Case{0, 1024}, Case{-5, 1024}, Case{1, 1}, Case{4, 4}, Case{5, 5}}) {
        UserDefaults::standard().setObject(SettingsKey::minimumChunkSize(), c.setting);
        EXPECT_EQ(CURLRemoteFile::minimumChunkSize(), c.minimum);
        const auto ranges = rangesFor(size, 10);
        ASSERT_EQ(ranges.size(), 10u) << "setting " << c.setting;
        EXPECT_EQ(ranges[8], std::make_pair(8 * chunk, 9 * chunk));
        EXPECT_EQ(ranges[9], std::make_pair(9 * chunk, size));
    }
    UserDefaults::standard().setObject(SettingsKey::minimumChunkSize(), 0);
    EXPECT_EQ(rangesFor(5000, 10).size(), 4u) << "small files still get fewer ranges";
    UserDefaults::standard().remove(SettingsKey::minimumChunkSize());
}

TEST(Partitioning, SplitPointsShareWhatIsLeftByRateAtBlockBoundaries) {
    constexpr qint64 block = CURLRemoteFile::splitBlock;
    struct Case {
        qint64 from, upper, expected;
        double rangeRate = -1, freedRate = -1;
    };
    // The expected point is the middle rounded up to a block boundary, or -1 when that does not
    // fall before the upper end. From block + 1 to 4 blocks the middle is just over 2.5 blocks,
    // which gives 3. From 4 blocks + 1 to 5 blocks - 1 the middle is 4.5, and boundary 5 is
    // already outside.
    const Case cases[] = {
        {0, 8 * block, 4 * block},                 // an exact middle
        {block + 1, 4 * block, 3 * block},         // rounded up to the next boundary
        {10, 3 * block + 5, 2 * block},            // unaligned ends
        {4 * block - 1, 4 * block + 1, 4 * block}, // one byte at either side
        {4 * block + 1, 5 * block - 1, -1},        // the next boundary is past the end
        {0, block, -1},                            // the boundary is the end itself
        {5 * block, 5 * block, -1},                // nothing left
    };
    for (const Case& c : cases)
        EXPECT_EQ(CURLRemoteFile::splitPoint(c.from, c.upper), c.expected) << c.from << "-" << c.upper;
}
