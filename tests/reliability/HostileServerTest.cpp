// Servers that answer with hostile names, redirects and lengths: nothing lands outside the
// download folder, nothing crashes or hangs, and each download ends with a clear error or a
// correct file.

#include "tests/reliability/CliRunTest.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace plovik::test {
namespace {

using namespace std::chrono_literals;

QString percentEncoded(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toPercentEncoding());
}

// Files the run left anywhere in its home, outside the given folder and the program's own
// settings and state folders.
QStringList filesOutside(const CliRunner& cli, const QString& folder) {
    QStringList outside;
    QDirIterator it(cli.home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(cli.home()).relativeFilePath(path);
        const bool ownState =
            relative.startsWith("config/") || relative.startsWith("xdg-") || relative.startsWith("runtime/");
        if (!ownState && !path.startsWith(folder + "/"))
            outside.append(path);
    }
    return outside;
}

// The finished files in folder (bundles left out).
QStringList finishedFiles(const QString& folder) {
    QStringList names;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                             QDir::Hidden | QDir::System))
        if (!entry.fileName().endsWith(".pkdownload"))
            names.append(entry.fileName());
    return names;
}

class HostileServer : public CliRunTest {
protected:
    QString folder() const { return cli_.downloads() + "/deep/er"; }

    CliRun get(const QString& url, std::chrono::milliseconds timeout = 1min) {
        return cli_.run({"get", "-d", folder(), "-c", "2", "--retries", "0", url}, timeout);
    }

    // The download ended with one correct file of the served 100KiB.bin inside the folder, under
    // a name the file system takes as one plain component.
    void expectOneCorrectFile(const CliRun& result, const char* label) {
        EXPECT_EQ(result.exitCode, 0) << label << ": " << result.describe();
        const QStringList names = finishedFiles(folder());
        ASSERT_EQ(names.size(), 1) << label << ": " << names.join(" | ").toStdString();
        const QString name = names.first();
        EXPECT_FALSE(name.startsWith('.')) << label;
        EXPECT_LE(QFile::encodeName(name).size(), 255) << label;
        EXPECT_EQ(sha256OfFile(folder() + "/" + name), servedSha256("100KiB.bin")) << label;
        // Standard output names the file as it is on disk, one line for it.
        EXPECT_EQ(result.out.toStdString(), (folder() + "/" + name + "\n").toStdString()) << label;
    }

    void expectNothingOutside(const char* label) {
        EXPECT_EQ(filesOutside(cli_, folder()), QStringList()) << label;
    }
};

TEST_F(HostileServer, ServerSuppliedNamesStayOneFileInTheFolder) {
    const QByteArray longAscii(10000, 'a');
    const QList<std::pair<const char*, QString>> cases{
        {"only dots", "/disposition/.../100KiB.bin"},
        {"two dots", "/disposition-raw/" + percentEncoded("attachment; filename=\"..\"") + "/100KiB.bin"},
        {"one dot", "/disposition-raw/" + percentEncoded("attachment; filename=\".\"") + "/100KiB.bin"},
        {"10,000 ASCII characters", "/disposition/" + QString::fromLatin1(longAscii) + ".bin/100KiB.bin"},
        {"control characters",
         "/disposition/" + percentEncoded("a\x01b\tc\x1b[31md\x7f.bin") + "/100KiB.bin"},
        {"a line break",
         "/disposition-raw/" + percentEncoded("attachment; filename*=UTF-8''a%0Ab.bin") + "/100KiB.bin"},
    };
    for (const auto& [label, path] : cases) {
        QDir(folder()).removeRecursively();
        const CliRun result = get(fault(path + "?" + tag_));
        expectOneCorrectFile(result, label);
        expectNothingOutside(label);
    }
}

// The name is cut to what one file-system name can hold, which on Linux is 255 bytes, not 255
// characters.
TEST_F(HostileServer, ALongNameOfTwoByteCharactersIsCutToFitTheFileSystem) {
    const QByteArray longUtf8 = QString(10000, QChar(0x00E9)).toUtf8();
    const CliRun result = get(fault("/disposition/" + percentEncoded(longUtf8) + "/100KiB.bin?" + tag_));
    expectOneCorrectFile(result, "10,000 two-byte characters");
    expectNothingOutside("10,000 two-byte characters");
}

// A name with slashes cannot be typed into an address (the slashes would split the path), so
// the download is continued from a bundle whose progress file names the hostile address.
TEST_F(HostileServer, ADispositionThatClimbsOutOfTheFolderStaysInIt) {
    const QString seedName = "seed-" + tag_;
    // Larger than a file the probe reads whole, which leaves no bundle when it cannot be written.
    const QString seedPath = "/disposition/" + seedName + "/1MiB-plus-7.bin?" + tag_;
    CliRunner limited;
    limited.limitFileSize(8 * 1024, true);
    const CliRun seeded = limited.run({"get", "-d", folder(), "-c", "1", "--retries", "0", fault(seedPath)});
    ASSERT_EQ(seeded.exitCode, 1) << seeded.describe();
    const QString bundle = folder() + "/" + seedName + ".pkdownload";
    QFile progress(bundle + "/progress");
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly)) << seeded.describe();
    QByteArray archive = progress.readAll();
    progress.close();
    ASSERT_TRUE(archive.contains(seedPath.toUtf8()));
    archive.replace(seedPath.toUtf8(), ("/disposition/..%2F..%2Fx/1MiB-plus-7.bin?" + tag_).toUtf8());
    ASSERT_TRUE(progress.open(QIODevice::WriteOnly | QIODevice::Truncate));
    progress.write(archive);
    progress.close();

    const CliRun result = cli_.run({"resume", "--retries", "0", bundle});
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_EQ(result.out, folder() + "/_.._x\n") << result.describe();
    EXPECT_EQ(sha256OfFile(folder() + "/_.._x"), servedSha256("1MiB-plus-7.bin"));
    expectNothingOutside("../../x");
    EXPECT_FALSE(QFileInfo::exists(cli_.downloads() + "/x"));
    EXPECT_FALSE(QFileInfo::exists(cli_.home() + "/x"));
}

// Two downloads whose servers give them one name share one bundle: readied side by side, both
// wrote one data file, and the first to end took it as its file while the other still wrote into
// it. Whichever way the two meet, the file that is there in the end is the one reported done.
TEST_F(HostileServer, TwoDownloadsGivenOneNameNeverShareTheirBundle) {
    const QString name = "same-" + tag_ + ".bin";
    for (int round = 0; round < 5; ++round) {
        QDir(folder()).removeRecursively();
        const QString query = "?" + tag_ + "-" + QString::number(round);
        const CliRun result = cli_.run({"get", "-d", folder(), "-c", "2", "--retries", "0",
                                        fault("/disposition/" + name + "/8MiB.bin" + query),
                                        fault("/disposition/" + name + "/64MiB.bin" + query)},
                                       1min);
        ASSERT_TRUE(result.finished) << result.describe();
        const QString file = folder() + "/" + name;
        const QByteArray digest = sha256OfFile(file);
        ASSERT_TRUE(digest == servedSha256("8MiB.bin") || digest == servedSha256("64MiB.bin"))
            << "round " << round << ": " << result.describe();
        EXPECT_EQ(result.out.toStdString(), (file + "\n").toStdString()) << "round " << round;
        const QString doneBytes =
            QString::number(static_cast<double>(QFileInfo(file).size()) / 1048576.0, 'f', 1);
        EXPECT_TRUE(result.err.contains("1 downloaded, ") && result.err.contains("; " + doneBytes + " MB in"))
            << "round " << round << ": the file there is not the one reported done: " << result.describe();
    }
}

TEST_F(HostileServer, ServerSuppliedNamesReachTheTerminalWithoutControlCharacters) {
    const CliRun result =
        get(fault("/disposition/" + percentEncoded("a\x1b]0;owned\x07\x1b[2Jb.bin") + "/100KiB.bin?" + tag_));
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_FALSE(result.out.contains(QChar(0x1b))) << result.describe();
    EXPECT_FALSE(result.err.contains(QChar(0x1b))) << result.describe();
}

TEST_F(HostileServer, RedirectsToLocalFilesAndRedirectLoopsEndWithAClearError) {
    const QList<std::tuple<const char*, QString, QString>> cases{
        {"redirect to file:", "/redirect-file", "Unsupported protocol"},
        {"redirect loop", "/redirect-loop", "Number of redirects hit maximum amount"},
    };
    for (const auto& [label, path, message] : cases) {
        QDir(folder()).removeRecursively();
        const CliRun result = get(fault(path + "?" + tag_), 30s);
        EXPECT_EQ(result.exitCode, 1) << label << ": " << result.describe();
        EXPECT_TRUE(result.err.contains(message)) << label << ": " << result.describe();
        EXPECT_EQ(finishedFiles(folder()), QStringList()) << label;
        expectNothingOutside(label);
    }
}

TEST_F(HostileServer, AFiveGigabyteLengthWithAShortBodyFailsWithoutFillingTheDisk) {
    const CliRun result = get(fault("/huge-length/8MiB.bin?" + tag_));
    EXPECT_EQ(result.exitCode, 1) << result.describe();
    EXPECT_TRUE(result.err.contains("Failed 8MiB.bin: Transferred a partial file")) << result.describe();
    EXPECT_EQ(finishedFiles(folder()), QStringList());
    struct stat data {};
    ASSERT_EQ(::stat(QFile::encodeName(folder() + "/8MiB.bin.pkdownload/data").constData(), &data), 0);
    EXPECT_LE(static_cast<qint64>(data.st_blocks) * 512, 9LL * 1024 * 1024) << "no room taken for 5 GB";
    expectNothingOutside("huge length");
}

TEST_F(HostileServer, AnEndlessBodyOfUnknownSizeGoesToDiskAndStopsOnInterrupt) {
    const QString bundle = folder() + "/endless.pkdownload";
    std::unique_ptr<QProcess> run = cli_.start({"get", "-d", folder(), fault("/endless?" + tag_)});
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(bundle + "/data").size() > 4 * 1024 * 1024; }, 30s))
        << CliRunner::finish(*run, 1s).describe();
    signalProcess(*run, SIGINT);
    const CliRun interrupted = CliRunner::finish(*run, 15s);
    EXPECT_EQ(interrupted.exitCode, 130) << interrupted.describe();
    const QJsonObject saved = cli_.inspect(bundle);
    EXPECT_EQ(saved.value("fileSize").toInteger(), 0);
    EXPECT_GT(saved.value("total").toObject().value("bytes").toInteger(), 4 * 1024 * 1024);
    EXPECT_EQ(finishedFiles(folder()), QStringList());
    expectNothingOutside("endless");
}

} // namespace
} // namespace plovik::test
