// Fifty downloads, eight at a time, from a server that drops a share of its connections in the
// middle of the body: the scheduler's retries bring every file in whole.

#include "tests/reliability/ServedFiles.h"
#include "tests/support/CliRunner.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QFile>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDownloads = 50;
constexpr int kConnections = 2;

TEST(FlakyServer, FiftyDownloadsEightAtOnceAllFinishWithCorrectChecksums) {
    ServedFiles files;
    CliRunner cli;
    const QString tag = uniqueTag();
    QStringList names;
    QByteArray list;
    for (int i = 0; i < kDownloads; ++i) {
        // 300 KB to about 2.4 MB (more than the probe brings with its answer), different sizes so
        // that the drops fall at different points.
        const qint64 size = 300 * 1000 + static_cast<qint64>(i) * 43 * 1000 + i;
        const QString name = files.add(QStringLiteral("%1.bin").arg(i, 2, 10, QLatin1Char('0')), size);
        names.append(name);
        list += (TestServers::value("FAULT_BASE") + "/flaky/20/" + name + "?" + tag + "\n").toUtf8();
    }
    TempDir listFolder;
    QFile listFile(listFolder.file("addresses.txt"));
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write(list);
    listFile.close();

    const CliRun result = cli.run(
        {"get", "-j", "8", "-c", QString::number(kConnections), "--retries", "30", "-i", listFile.fileName()},
        5min);
    ASSERT_EQ(result.exitCode, 0) << result.describe();
    for (const QString& name : names)
        EXPECT_EQ(sha256OfFile(cli.downloads() + "/" + name), files.sha256(name)) << name.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("%1 downloaded, 0 skipped, 0 failed").arg(kDownloads)))
        << result.describe();

    // The drops really happened and were recovered from by further attempts.
    const qsizetype ranged = rangeStarts(RequestLog::faultServer(tag)).size();
    EXPECT_GT(ranged, kDownloads * kConnections);
    EXPECT_TRUE(result.err.contains("Retrying in ")) << result.describe();
    EXPECT_EQ(result.out.trimmed().split('\n').size(), kDownloads) << result.describe();
}

} // namespace
} // namespace plovik::test
