/*
 * Compares the hashes printed by the command-line tool with those of md5sum and sha1sum, using
 * those tools as the reference instead of digests stored here. Both sides get the same path,
 * because the whole line is compared, file name included. Error cases are told apart by exit code
 * 1 and a phrase on standard error.
 */
#include "tests/support/CliRunner.h"
#include "tests/support/FileDigests.h"
#include "tests/support/TestServers.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

// A tool that can't be started or takes over 30 seconds is recorded as a failure, yet the test
// goes on with whatever output there was.
QString systemDigest(const QString& tool, const QString& path) {
    QProcess process;
    process.start(tool, {path});
    EXPECT_TRUE(process.waitForFinished(30000));
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

TEST(CliHash, PrintsWhatMd5sumAndSha1sumPrint) {
    CliRunner cli;
    for (const QString name : {"empty.bin", "1MiB-plus-7.bin", "8MiB.bin"}) {
        const QString path = TestServers::value("FILES_DIR") + "/" + name;
        const CliRun md5 = cli.run({"hash", path});
        EXPECT_EQ(md5.exitCode, 0);
        EXPECT_EQ(md5.out.trimmed(), systemDigest("md5sum", path)) << name.toStdString();
        const CliRun sha1 = cli.run({"hash", "--sha1", path});
        EXPECT_EQ(sha1.out.trimmed(), systemDigest("sha1sum", path)) << name.toStdString();
    }
    const CliRun missing = cli.run({"hash", cli.downloads() + "/nothing"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("is not a file that can be read"));
}

TEST(CliInspect, ABundleWithoutProgressIsAnError) {
    CliRunner cli;
    const CliRun result = cli.run({"inspect", cli.downloads() + "/none.pkdownload"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("has no progress file")) << result.err.toStdString();
}

} // namespace
} // namespace plovik::test
