// A large download over eight connections killed with SIGKILL at three points and continued
// each time with the same plovik-cli command: the file comes out whole, and no connection asks
// again for bytes that a saved offset already covers.

#include "tests/reliability/CliRunTest.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestServers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace plovik::test {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kFileSize = 256LL * 1024 * 1024;
constexpr int kConnections = 8;

qint64 savedTotal(const QList<SavedRange>& ranges) {
    qint64 total = 0;
    for (const SavedRange& range : ranges)
        total += range.offset - range.lower;
    return total;
}

// Where the next run must ask each unfinished range to continue: the ranged requests a run continues the
// ranges with: a range from the file's first byte with nothing saved goes on with the probe's answer instead.
QList<qint64> continuationPoints(const QList<SavedRange>& ranges) {
    QList<qint64> points;
    for (const SavedRange& range : ranges)
        if (range.offset < range.upper && range.offset > 0)
            points.append(range.offset);
    std::sort(points.begin(), points.end());
    return points;
}

qint64 bytesOnDisk(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_blocks) * 512;
}

class KillResume : public CliRunTest {
protected:
    void SetUp() override {
        served_ = files_.add(QStringLiteral("256MiB.bin"), kFileSize, true);
        url_ = TestServers::value("HTTP_BASE") + "/limited/" + served_ + "?" + tag_;
        bundle_ = cli_.downloads() + "/256MiB.bin.pkdownload";
    }

    std::unique_ptr<QProcess> startRun() {
        return cli_.start({"get", "-c", QString::number(kConnections), url_});
    }

    void kill(QProcess& run) {
        signalProcess(run, SIGKILL);
        const CliRun killed = CliRunner::finish(run, 10s);
        EXPECT_TRUE(killed.crashed) << killed.describe();
    }

    // The ranged requests logged since the previous call, once nginx has logged `expected`
    // of them (it logs a request when its connection closes).
    QList<qint64> requestsOfLastRun(qsizetype expected) {
        QList<LoggedRequest> run;
        spinUntil(
            [&] {
                run = RequestLog::nginx(tag_).mid(seen_);
                return rangeStarts(run).size() >= expected;
            },
            10s);
        seen_ += run.size();
        lastRunBytes_ = 0;
        for (const LoggedRequest& request : run)
            if (request.rangeFrom)
                lastRunBytes_ += request.bodyBytes;
        return rangeStarts(run);
    }

    // Kills the run, then checks that it continued every range at its saved offset.
    QList<SavedRange> killAndCheck(QProcess& run, const QList<SavedRange>& before, const char* point) {
        kill(run);
        const QList<qint64> expected = continuationPoints(before);
        EXPECT_EQ(requestsOfLastRun(expected.size()), expected) << point;
        return savedRanges(cli_.inspect(bundle_));
    }

    ServedFiles files_;
    QString served_;
    QString url_;
    QString bundle_;
    qsizetype seen_ = 0;
    qint64 lastRunBytes_ = 0;
};

TEST_F(KillResume, ThreeKillsThenTheSameCommandFinishesWithoutRefetchingSavedBytes) {
    const QString data = bundle_ + "/data";
    const QString progress = bundle_ + "/progress";

    // 1: a second into the transfer, before any periodic save.
    std::unique_ptr<QProcess> first = startRun();
    ASSERT_TRUE(spinUntil([&] { return bytesOnDisk(data) >= 24LL * 1024 * 1024; }, 30s))
        << CliRunner::finish(*first, 1s).describe();
    kill(*first);
    // The first range goes on with the probe's answer; the others ask for themselves.
    const QList<qint64> firstStarts = requestsOfLastRun(kConnections - 1);
    ASSERT_EQ(firstStarts.size(), kConnections - 1);
    const QList<SavedRange> afterFirst = savedRanges(cli_.inspect(bundle_));
    ASSERT_EQ(afterFirst.size(), kConnections);
    ASSERT_EQ(afterFirst.first().lower, 0);
    ASSERT_EQ(afterFirst.last().upper, kFileSize);

    // 2: just after the run has saved its progress for the first time.
    const QByteArray progressBefore = contents(progress);
    std::unique_ptr<QProcess> second = startRun();
    ASSERT_TRUE(spinUntil([&] { return contents(progress) != progressBefore; }, 30s))
        << CliRunner::finish(*second, 1s).describe();
    // A save that is still the preparation's own copy of the old offsets does not count.
    ASSERT_TRUE(spinUntil(
        [&] { return savedTotal(savedRanges(cli_.inspect(bundle_))) > savedTotal(afterFirst); }, 30s));
    const QList<SavedRange> afterSecond = killAndCheck(*second, afterFirst, "after the first kill");
    ASSERT_GT(savedTotal(afterSecond), savedTotal(afterFirst));
    for (const SavedRange& range : afterSecond)
        EXPECT_GT(range.offset, range.lower) << "every range has saved bytes to continue from";

    // 3: between saves, with bytes received that no save covers yet.
    const QDateTime writtenBefore = QFileInfo(data).lastModified();
    std::unique_ptr<QProcess> third = startRun();
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(data).lastModified() != writtenBefore; }, 30s))
        << CliRunner::finish(*third, 1s).describe();
    spinFor(1500ms);
    const QList<SavedRange> afterThird = killAndCheck(*third, afterSecond, "after the second kill");
    ASSERT_GE(savedTotal(afterThird), savedTotal(afterSecond));
    ASSERT_LT(savedTotal(afterThird), kFileSize);

    // The same command once more runs to the end.
    const CliRun last = cli_.run({"get", "-c", QString::number(kConnections), url_}, 3min);
    ASSERT_EQ(last.exitCode, 0) << last.describe();
    EXPECT_EQ(sha256OfFile(cli_.downloads() + "/256MiB.bin"), files_.sha256(served_));
    EXPECT_FALSE(QFileInfo::exists(bundle_));
    // Near its end the run splits ranges that are left among the connections that are done: more
    // requests than ranges, and the bytes a cut range's answer carried past its new end.
    const QList<qint64> expected = continuationPoints(afterThird);
    EXPECT_EQ(continuationFault(afterThird, requestsOfLastRun(expected.size())), "")
        << "after the third kill";
    EXPECT_GE(lastRunBytes_, kFileSize - savedTotal(afterThird));
}

} // namespace
} // namespace plovik::test
