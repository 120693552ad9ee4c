#include "engine/ProgressFile.h"

#include "engine/RemoteFile.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace plovik;

namespace {

ProgressFile sample(const QByteArray& validator) {
    ProgressFile progress;
    progress.URL = QUrl(QStringLiteral("http://127.0.0.1:9/file.bin"));
    progress.fileSize = 1000;
    progress.easyHandles.push_back(CurlEasy::decoded(progress.URL, 0, 1000, 250));
    progress.validator = validator;
    return progress;
}

// The validator is an extra key: files without it read as before, and one that could not go
// into a request header as it stands is dropped.
TEST(ProgressFile, TheValidatorIsAnOptionalKeyFitForAHeader) {
    const QList<std::pair<QByteArray, QByteArray>> cases{
        {"\"5f3a-3e8\"", "\"5f3a-3e8\""},
        {"Fri, 18 Dec 2026 10:00:00 GMT", "Fri, 18 Dec 2026 10:00:00 GMT"},
        {"", ""},
        {"\"x\"\r\nX-Injected: 1", ""},
    };
    for (const auto& [stored, read] : cases) {
        const QByteArray bytes = sample(stored).encode();
        EXPECT_EQ(bytes.contains("validator"), !stored.isEmpty()) << stored.constData();
        ProgressFile decoded;
        ASSERT_TRUE(ProgressFile::decode(bytes, decoded)) << stored.constData();
        EXPECT_EQ(decoded.validator, read) << stored.constData();
        EXPECT_EQ(decoded.fileSize, 1000);
        ASSERT_EQ(decoded.easyHandles.size(), 1u);
        EXPECT_EQ(decoded.easyHandles[0]->currentOffset(), 250);
    }
}

// The ranges of a progress file must lie side by side from the first byte to the last: a gap
// would end the download with bytes never fetched, an overlap or a range past the end would claim
// bytes twice or outside the file.
TEST(ProgressFile, OnlyRangesThatTileTheFileAreRead) {
    struct Range {
        qint64 lower, upper, offset;
    };
    const QList<std::tuple<const char*, qint64, QList<Range>, bool>> cases{
        {"three ranges side by side", 1000, {{0, 300, 300}, {300, 700, 450}, {700, 1000, 700}}, true},
        {"one range of unknown size", 0, {{0, 0, 5000}}, true},
        {"a known size in one unbounded range", 1000, {{0, 0, 0}}, true},
        {"no ranges", 1000, {}, false},
        {"no ranges of an empty file", 0, {}, false},
        {"a gap between ranges", 1000, {{0, 300, 300}, {400, 1000, 400}}, false},
        {"a gap at the end", 1000, {{0, 300, 300}}, false},
        {"a gap at the start", 1000, {{100, 1000, 100}}, false},
        {"overlapping ranges", 1000, {{0, 600, 600}, {500, 1000, 500}}, false},
        {"out of order", 1000, {{500, 1000, 500}, {0, 500, 0}}, false},
        {"past the end", 1000, {{0, 1200, 0}}, false},
        {"an empty range", 1000, {{0, 0, 0}, {0, 1000, 0}}, false},
        {"a range given away whole, left out",
         1000,
         {{0, 300, 300}, {300, 300, 300}, {300, 1000, 400}},
         true},
        {"two unbounded ranges", 0, {{0, 0, 0}, {0, 0, 0}}, false},
        {"an unbounded range from the middle", 0, {{10, 0, 10}}, false},
    };
    for (const auto& [label, size, ranges, readable] : cases) {
        ProgressFile progress = sample({});
        progress.fileSize = size;
        progress.easyHandles.clear();
        for (const Range& range : ranges)
            progress.easyHandles.push_back(
                CurlEasy::decoded(progress.URL, range.lower, range.upper, range.offset));
        ProgressFile decoded;
        Error error;
        EXPECT_EQ(ProgressFile::decode(progress.encode(), decoded, &error), readable) << label;
        if (!readable) {
            EXPECT_EQ(error.code(), RemoteFileErrorCode::ProgressFileUnreadable) << label;
        }
    }
}

} // namespace
