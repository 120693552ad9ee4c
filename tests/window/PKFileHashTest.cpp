/*
 * Checks file digests against the system's md5sum and sha1sum and against the known digests of
 * empty input, along with progress reports, cancelling and unreadable paths. The tests write files
 * of repeatable bytes to a temporary folder, hash them and then look at the digest and at the
 * calls a recording delegate has noted.
 */
#include "window/PKFileHash.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <vector>

namespace plovik {
namespace {

// Notes each progress report and can end the hashing by answering false. A report is stored before
// it is counted, so with continueAfter at 1 the very first one already answers false; a negative
// value lets the hashing run to its end.
class RecordingDelegate : public PKFileHashDelegate {
public:
    bool update(PKFileHash&, qint64 processed, qint64 of) override {
        calls.emplace_back(processed, of);
        return continueAfter < 0 || static_cast<int>(calls.size()) < continueAfter;
    }
    std::vector<std::pair<qint64, qint64>> calls;
    int continueAfter = -1; // answer false from this call on
};

QString writeRandomFile(const test::TempDir& dir, const QString& name, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.bounded(256));
    QFile file(dir.file(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes may still sit in QFile's buffer here; the file is closed, and they are written
    // out, when it goes out of scope on return, before a caller reads the path.
    file.write(bytes);
    return file.fileName();
}

// What the system's tool prints for the file: the first word of its output.
QString systemDigest(const QString& tool, const QString& path) {
    return QString::fromLatin1(test::runAndReadOutput(tool, {path})).section(QLatin1Char(' '), 0, 0);
}

TEST(PKFileHash, MatchesMd5sumAndSha1sumAndReportsOncePerChunk) {
    test::TempDir dir;
    const qint64 size = 10 * 1024 * 1024;
    const QString path = writeRandomFile(dir, QStringLiteral("ten.bin"), size);

    RecordingDelegate md5Progress;
    PKFileHash md5(QUrl::fromLocalFile(path), &md5Progress);
    EXPECT_EQ(md5.computeMD5(), systemDigest(QStringLiteral("md5sum"), path));
    // Three reports for 10 MiB, one a chunk, mean a buffer of at least a third of that but less
    // than 5 MiB. The reports are running totals: the first is one full buffer, and the last is
    // the file's size, not a multiple of the buffer.
    ASSERT_EQ(md5Progress.calls.size(), 3u);
    EXPECT_EQ(md5Progress.calls[0], std::make_pair(PKFileHash::bufferSize, size));
    EXPECT_EQ(md5Progress.calls[2], std::make_pair(size, size));

    PKFileHash sha1(QUrl::fromLocalFile(path), nullptr);
    EXPECT_EQ(sha1.computeSHA1(), systemDigest(QStringLiteral("sha1sum"), path));
}

TEST(PKFileHash, EmptyFileGivesTheDigestOfNothingWithoutProgress) {
    test::TempDir dir;
    const QString path = writeRandomFile(dir, QStringLiteral("empty"), 0);
    RecordingDelegate progress;
    PKFileHash md5(QUrl::fromLocalFile(path), &progress);
    EXPECT_EQ(md5.computeMD5(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    PKFileHash sha1(QUrl::fromLocalFile(path), &progress);
    EXPECT_EQ(sha1.computeSHA1(), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    // Without bytes there is no chunk to report, so the delegate is not called by either digest.
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(systemDigest(QStringLiteral("md5sum"), path),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(PKFileHash, CancelledOrUnreadableGivesNoDigest) {
    test::TempDir dir;
    // Nine MiB need more than one chunk, so a hash that went on after the first refusal would
    // report again and the count of 1 would not hold.
    const QString path = writeRandomFile(dir, QStringLiteral("nine.bin"), 9 * 1024 * 1024);
    RecordingDelegate cancelling;
    cancelling.continueAfter = 1;
    PKFileHash hash(QUrl::fromLocalFile(path), &cancelling);
    EXPECT_FALSE(hash.computeSHA1());
    EXPECT_EQ(cancelling.calls.size(), 1u);

    PKFileHash missing(QUrl::fromLocalFile(dir.file(QStringLiteral("nothing-here"))), nullptr);
    EXPECT_FALSE(missing.computeMD5());
    EXPECT_EQ(missing.fileSize(), 0);
    // A folder exists but has no bytes to read as a file; it must give no digest at all, not the
    // digest of empty input.
    PKFileHash folder(QUrl::fromLocalFile(dir.path()), nullptr);
    EXPECT_FALSE(folder.computeMD5());
}

} // namespace
} // namespace plovik
