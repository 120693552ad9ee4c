// Servers that lie about ranges, send error answers slowly, change the file between runs, and
// download folders with links planted in them: every download ends with the right file or a
// clear error, never a wrong file reported as done, and nothing outside the folder changes.

#include "tests/reliability/CliRunTest.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestServers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

namespace plovik::test {
namespace {

using namespace std::chrono_literals;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class LyingServer : public CliRunTest {
protected:
    CliRun get(const QString& url, int connections = 4, int retries = 0) {
        return cli_.run(
            {"get", "-c", QString::number(connections), "--retries", QString::number(retries), url}, 90s);
    }
};

TEST_F(LyingServer, RangeAnswersThatLieFailClearlyOrEndAsTheRightFile) {
    struct Case {
        const char* label;
        QString path;
        bool succeeds;
        QString message; // on the standard error when the download fails
    };
    const QList<Case> cases{
        {"206 starting later than asked", "/range-shift/1000/8MiB.bin", false,
         "The server answered the request for bytes"},
        {"206 running past the range", "/range-long/8MiB.bin", false,
         "The server answered the request for bytes"},
        {"legal shorter 206", "/range-short/300000/8MiB.bin", true, {}},
        {"200 to every range", "/no-ranges/8MiB.bin", true, {}},
        {"200 of another length to every range", "/no-ranges-growing/8MiB.bin", false,
         "The file on the server has changed since the download began."},
        {"slow 404 body", "/slow-error/404/8MiB.bin", false, "HTTP Status 404"},
        {"503 trickle on ranges", "/trickle-503/8MiB.bin", false, "HTTP Status 503"},
    };
    for (const Case& c : cases) {
        QDir(cli_.downloads()).removeRecursively();
        QDir().mkpath(cli_.downloads());
        QElapsedTimer took;
        took.start();
        const CliRun result = get(fault(c.path + "?" + tag_));
        const bool finished = QFileInfo::exists(downloaded("8MiB.bin"));
        if (c.succeeds) {
            EXPECT_EQ(result.exitCode, 0) << c.label << ": " << result.describe();
            EXPECT_EQ(sha256OfFile(downloaded("8MiB.bin")), servedSha256("8MiB.bin")) << c.label;
        } else {
            EXPECT_EQ(result.exitCode, 1) << c.label << ": " << result.describe();
            EXPECT_TRUE(result.err.contains(c.message)) << c.label << ": " << result.describe();
            EXPECT_FALSE(finished) << c.label;
            // An error answer ends the attempt at once, not at its body's slow end or as a stall.
            EXPECT_LT(took.elapsed(), 20000) << c.label;
        }
    }
}

// A 206 to the probe, which asks for the whole file, is part of a file: taken as the whole file,
// a small one (fetched whole by the probe) ended as done without its first bytes.
TEST_F(LyingServer, APartialAnswerToTheRequestForTheWholeFileFails) {
    const CliRun result = get(fault("/unasked-range/1000/100KiB.bin?" + tag_));
    EXPECT_EQ(result.exitCode, 1) << result.describe();
    EXPECT_TRUE(result.err.contains("The server answered the request for the whole file with \"bytes "
                                    "1000-102399/102400\"."))
        << result.describe();
    EXPECT_FALSE(QFileInfo::exists(downloaded("100KiB.bin")));
}

// A server that ignores ranges: the download becomes the one range from the file's start, so the
// file is read about once, not once per connection.
TEST_F(LyingServer, AServerIgnoringRangesIsReadAboutOnceNotOncePerConnection) {
    const CliRun result = get(fault("/no-ranges/64MiB.bin?" + tag_), 10);
    ASSERT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_EQ(sha256OfFile(downloaded("64MiB.bin")), servedSha256("64MiB.bin"));
    qint64 sent = 0;
    for (const LoggedRequest& request : RequestLog::faultServer(tag_))
        sent += std::max<qint64>(request.bodyBytes, 0);
    // Connections that end at once (the probe's too) still let the server fill their socket
    // buffers; a connection that read the whole file each would make it ten times the file.
    EXPECT_LT(sent, 3 * 64LL * 1024 * 1024) << "the server sent " << sent << " bytes for a 64 MiB file";
}

TEST_F(LyingServer, APasswordInTheAddressSurvivesALostConnection) {
    QUrl url(fault("/auth-drop-once/anna/s3cret/300000/8MiB.bin?" + tag_));
    url.setUserName("anna");
    url.setPassword("s3cret");
    const CliRun result = get(url.toString(), 1, 3);
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_EQ(sha256OfFile(downloaded("8MiB.bin")), servedSha256("8MiB.bin"));
    EXPECT_FALSE(result.out.contains("s3cret"));
    EXPECT_FALSE(result.err.contains("s3cret"));
}

TEST_F(LyingServer, AFileReplacedOnTheServerIsNeverMixedWithItsOldBytes) {
    ServedFiles files;
    const qint64 size = 16LL * 1024 * 1024;
    const QString served = files.add("replaced.bin", size);
    const QString path = TestServers::value("FILES_DIR") + "/" + served;
    const QString url = TestServers::value("HTTP_BASE") + "/limited/" + served + "?" + tag_;
    const QString data = downloaded(served + ".pkdownload/data");
    std::unique_ptr<QProcess> run = cli_.start({"get", "-c", "2", "--retries", "0", url});
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(data).size() > 0 && QFileInfo(data).size() < size; }, 30s))
        << CliRunner::finish(*run, 1s).describe();
    QThread::msleep(1500);
    signalProcess(*run, SIGKILL);
    CliRunner::finish(*run, 10s);

    // Same size, other bytes, a later modification time: another file to the server's validators.
    QByteArray replacement(size, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(replacement.data()), size / 4);
    writeFile(path, replacement);
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    touched.close();

    const CliRun resumed = cli_.run({"get", "-c", "2", "--retries", "0", url}, 2min);
    const QString result = downloaded(served);
    if (resumed.exitCode == 0) {
        EXPECT_EQ(sha256OfFile(result),
                  QCryptographicHash::hash(replacement, QCryptographicHash::Sha256).toHex());
    } else {
        EXPECT_TRUE(resumed.err.contains("did not match the web content")) << resumed.describe();
        EXPECT_FALSE(QFileInfo::exists(result));
    }
}

// Links planted where the bundle, its files or the final file belong: the download fails with
// a clear error, and the file or folder outside the download folder keeps its bytes.
TEST_F(LyingServer, PlantedSymbolicLinksLeaveTheFilesOutsideUntouched) {
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.txt");
    const QByteArray precious("precious bytes\n");
    const QString bundle = downloaded("100KiB.bin.pkdownload");
    struct Case {
        const char* label;
        std::function<void()> plant;
    };
    const QList<Case> cases{
        {"bundle folder", [&] { QFile::link(outside.path(), bundle); }},
        {"data",
         [&] {
             QDir().mkpath(bundle);
             QFile::link(victim, bundle + "/data");
         }},
        {"progress",
         [&] {
             QDir().mkpath(bundle);
             QFile::link(victim, bundle + "/progress");
         }},
        {"final file", [&] { QFile::link(victim, downloaded("100KiB.bin")); }},
    };
    for (const Case& c : cases) {
        QDir(cli_.downloads()).removeRecursively();
        QDir().mkpath(cli_.downloads());
        writeFile(victim, precious);
        c.plant();
        const CliRun result = get(fault("/files/100KiB.bin?" + tag_), 2);
        EXPECT_EQ(result.exitCode, 1) << c.label << ": " << result.describe();
        EXPECT_FALSE(result.err.isEmpty()) << c.label;
        EXPECT_EQ(contents(victim), precious) << c.label;
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                  QStringList{"victim.txt"})
            << c.label;
    }
}

// FIFOs planted where the bundle's files belong: opening one would wait for its other end for
// ever, so the run would hang, deaf even to SIGTERM, instead of failing.
TEST_F(LyingServer, PlantedFifosInTheBundleFailTheRunInsteadOfHangingIt) {
    const QString bundle = downloaded("100KiB.bin.pkdownload");
    const QString url = fault("/files/100KiB.bin?" + tag_);
    const QList<std::tuple<const char*, const char*, QStringList, QString>> cases{
        {"data, new download", "data", {"get", "-c", "2", "--retries", "0", url}, "is not a regular file"},
        {"progress, resumed bundle",
         "progress",
         {"resume", "--retries", "0", bundle},
         "Progress file could not be opened"},
        {"progress, inspected bundle", "progress", {"inspect", bundle}, "is not a regular file"},
    };
    for (const auto& [label, name, arguments, message] : cases) {
        QDir(cli_.downloads()).removeRecursively();
        QDir().mkpath(bundle);
        ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + "/" + name).constData(), 0644), 0) << label;
        const CliRun result = cli_.run(arguments, 30s);
        ASSERT_TRUE(result.finished) << label << ": " << result.describe();
        EXPECT_NE(result.exitCode, 0) << label << ": " << result.describe();
        EXPECT_TRUE(result.err.contains(message)) << label << ": " << result.describe();
        EXPECT_FALSE(QFileInfo::exists(downloaded("100KiB.bin"))) << label;
    }
}

TEST_F(LyingServer, AnExistingFileIsSkippedAndAFolderOfItsNameIsNoDownload) {
    writeFile(downloaded("100KiB.bin"), "mine\n");
    const CliRun skipped = get(fault("/files/100KiB.bin?" + tag_));
    EXPECT_EQ(skipped.exitCode, 0) << skipped.describe();
    EXPECT_TRUE(skipped.err.contains("Skipped 100KiB.bin: already downloaded, " + downloaded("100KiB.bin") +
                                     " is already there"))
        << skipped.describe();
    EXPECT_TRUE(skipped.err.contains("0 downloaded, 1 skipped, 0 failed")) << skipped.describe();
    EXPECT_FALSE(skipped.out.contains(downloaded("100KiB.bin"))) << "standard output lists downloaded files";
    EXPECT_FALSE(skipped.err.contains("giving up")) << skipped.describe();
    EXPECT_EQ(contents(downloaded("100KiB.bin")), QByteArray("mine\n"));

    QDir().mkpath(downloaded("8MiB.bin"));
    writeFile(downloaded("8MiB.bin/keep.txt"), "kept\n");
    const CliRun folder = get(fault("/files/8MiB.bin?" + tag_));
    EXPECT_EQ(folder.exitCode, 1) << folder.describe();
    EXPECT_TRUE(folder.err.contains("A folder named " + downloaded("8MiB.bin") + " is already there."))
        << folder.describe();
    EXPECT_EQ(contents(downloaded("8MiB.bin/keep.txt")), QByteArray("kept\n"));
}

} // namespace
} // namespace plovik::test
