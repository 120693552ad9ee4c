// Downloads that stall, hit the file-size limit, meet a server whose file changed size, or find
// their progress file damaged: each ends with the engine's own error or a correct file, keeps
// what the data file already holds, and never crashes.

#include "tests/reliability/CliRunTest.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestServers.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kMiB = 1024 * 1024;

// Every byte that the saved offsets claim is in the data file, as the server sent it.
void expectSavedBytesIntact(const QList<SavedRange>& ranges, const QByteArray& data,
                            const QByteArray& original) {
    for (const SavedRange& range : ranges) {
        if (range.offset == range.lower)
            continue; // claims nothing, and may lie past the end of what was written
        ASSERT_LE(range.offset, data.size());
        EXPECT_EQ(data.mid(range.lower, range.offset - range.lower),
                  original.mid(range.lower, range.offset - range.lower))
            << "range from " << range.lower;
    }
}

class FailureRecovery : public CliRunTest {
protected:
    // Leaves a bundle with part of the data by failing the first run on the file-size limit.
    CliRun runIntoTheFileSizeLimit(const QStringList& arguments, qint64 limit) {
        CliRunner limited;
        limited.limitFileSize(limit, true);
        return runIn(limited, arguments);
    }

    CliRun runIn(CliRunner& other, QStringList arguments) {
        arguments.insert(1, "-d");
        arguments.insert(2, cli_.downloads());
        return other.run(arguments);
    }
};

TEST_F(FailureRecovery, AStalledConnectionFailsAndTheRetryContinuesFromTheStallPoint) {
    const QString url = fault("/stall/60000/100KiB.bin?" + tag_);
    const CliRun result = cli_.run({"get", "-c", "1", "--retries", "2", url}, 3min);
    ASSERT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_EQ(sha256OfFile(cli_.downloads() + "/100KiB.bin"), servedSha256("100KiB.bin"));
    EXPECT_TRUE(result.err.contains("No bytes sent in awhile")) << result.describe();
    EXPECT_EQ(rangeStarts(RequestLog::faultServer(tag_)), (QList<qint64>{0, 60000}));
}

TEST_F(FailureRecovery, AWriteFailureKeepsTheDataReceivedAndTheSameCommandFinishes) {
    const QString url = fault("/files/8MiB.bin?" + tag_);
    const QStringList arguments{"get", "-c", "2", "--retries", "0", url};
    const CliRun failed = runIntoTheFileSizeLimit(arguments, 6 * kMiB);
    EXPECT_EQ(failed.exitCode, 1) << failed.describe();
    EXPECT_TRUE(failed.err.contains("Failed 8MiB.bin: File too large")) << failed.describe();
    EXPECT_FALSE(QFileInfo::exists(cli_.downloads() + "/8MiB.bin"));

    const QString bundle = cli_.downloads() + "/8MiB.bin.pkdownload";
    // Two ranges, and more when a connection that was done took part of the other's.
    const QList<SavedRange> saved = savedRanges(cli_.inspect(bundle));
    ASSERT_GE(saved.size(), 2);
    const QByteArray original = contents(TestServers::value("FILES_DIR") + "/8MiB.bin");
    expectSavedBytesIntact(saved, contents(bundle + "/data"), original);
    qint64 received = 0;
    for (const SavedRange& range : saved)
        received += range.offset - range.lower;
    EXPECT_GT(received, 0) << "bytes were received";

    const qsizetype before = RequestLog::faultServer(tag_).size();
    const CliRun resumed = runIn(cli_, arguments);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.describe();
    EXPECT_EQ(sha256OfFile(cli_.downloads() + "/8MiB.bin"), servedSha256("8MiB.bin"));
    EXPECT_EQ(continuationFault(saved, rangeStarts(RequestLog::faultServer(tag_).mid(before))), "");
}

// A file-size limit without SIGXFSZ ignored must end the same way: a failed download, not a
// killed program.
TEST_F(FailureRecovery, TheFileSizeLimitIsAWriteFailureNotACrash) {
    CliRunner limited;
    limited.limitFileSize(3 * kMiB, false);
    const CliRun failed = limited.run({"get", "-c", "1", "--retries", "0", fault("/files/8MiB.bin?" + tag_)});
    EXPECT_FALSE(failed.crashed) << failed.describe();
    EXPECT_EQ(failed.exitCode, 1) << failed.describe();
    EXPECT_TRUE(failed.err.contains("File too large")) << failed.describe();
    EXPECT_FALSE(QFileInfo::exists(limited.downloads() + "/8MiB.bin"));
    EXPECT_TRUE(QFileInfo::exists(limited.downloads() + "/8MiB.bin.pkdownload/data"));
}

TEST_F(FailureRecovery, AServerWhoseFileChangedSizeLeavesTheBundleUntouched) {
    const QStringList arguments{"get", "-c", "8", "--retries", "0", fault("/changing-size/8MiB.bin?" + tag_)};
    const CliRun first = runIntoTheFileSizeLimit(arguments, 3 * kMiB);
    ASSERT_EQ(first.exitCode, 1) << first.describe();
    const QString bundle = cli_.downloads() + "/8MiB.bin.pkdownload";
    const QByteArray progress = contents(bundle + "/progress");
    const QByteArray data = contents(bundle + "/data");
    ASSERT_FALSE(progress.isEmpty());
    // Every request sees a larger file than the one before: the ranges after the first (which goes
    // on with the probe's answer, within the file size limit) already name another total than the
    // probe and are refused before a byte of them is written.
    EXPECT_TRUE(first.err.contains("The server answered the request for bytes ")) << first.describe();

    const CliRun second = runIn(cli_, arguments);
    EXPECT_EQ(second.exitCode, 1) << second.describe();
    EXPECT_TRUE(second.err.contains("The progressfile we opened did not match the web content or URL."))
        << second.describe();
    EXPECT_EQ(contents(bundle + "/progress"), progress);
    EXPECT_EQ(contents(bundle + "/data"), data);
    EXPECT_FALSE(QFileInfo::exists(cli_.downloads() + "/8MiB.bin"));
}

TEST_F(FailureRecovery, ADamagedProgressFileIsReportedWithoutACrash) {
    const QString url = fault("/files/8MiB.bin?" + tag_);
    const CliRun first = runIntoTheFileSizeLimit({"get", "-c", "4", "--retries", "0", url}, 5 * kMiB);
    ASSERT_EQ(first.exitCode, 1) << first.describe();
    const QString bundle = cli_.downloads() + "/8MiB.bin.pkdownload";
    const QByteArray progress = contents(bundle + "/progress");
    ASSERT_GT(progress.size(), 100);

    QByteArray garbage(progress.size(), '\0');
    QRandomGenerator generator(7);
    for (char& byte : garbage)
        byte = static_cast<char>(generator.bounded(256));
    const QList<std::pair<const char*, QByteArray>> damages{
        {"truncated", progress.left(progress.size() / 2)},
        {"garbage", garbage},
        {"text", QByteArray("not a progress file\n")},
    };
    for (const auto& [damage, bytes] : damages) {
        QFile file(bundle + "/progress");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        const CliRun resumed = cli_.run({"resume", "--retries", "0", bundle});
        EXPECT_EQ(resumed.exitCode, 1) << damage << ": " << resumed.describe();
        EXPECT_TRUE(resumed.err.contains("cannot continue " + bundle + ": Progress file could not be read."))
            << damage << ": " << resumed.describe();

        const CliRun again = cli_.run({"get", "-c", "4", "--retries", "0", url});
        EXPECT_EQ(again.exitCode, 1) << damage << ": " << again.describe();
        EXPECT_TRUE(again.err.contains("Progress file could not be read."))
            << damage << ": " << again.describe();
        EXPECT_FALSE(QFileInfo::exists(cli_.downloads() + "/8MiB.bin")) << damage;
    }
}

} // namespace
} // namespace plovik::test
