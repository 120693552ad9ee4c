// plovik-cli's speed limits and digest checks against the real test servers.

#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/cli/CliTestAddresses.h"
#include "tests/support/CliRunner.h"
#include "tests/support/FileDigests.h"
#include "tests/support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

// Reads the served file from disk, not through a server, so the digest doesn't depend on the
// download being tested. The result is lower-case hex, or empty when the file can't be opened or
// read.
QByteArray digestOfServed(const QString& name, QCryptographicHash::Algorithm algorithm) {
    QFile file(TestServers::value("FILES_DIR") + QLatin1Char('/') + name);
    QCryptographicHash hash(algorithm);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// A limit is held when the download takes at least the time the limit allows (a little less for
// the share libcurl may read before it first waits); on a loaded machine it may take longer.
TEST(CliLimits, RateLimitsHoldForEachDownloadAndForAllTogether) {
    const qint64 fileBytes = 1048583; // 1MiB-plus-7.bin
    struct Case {
        const char* label;
        const char* base; // the servers' key of the address
        QStringList options;
        qint64 overallKiB; // the stored setting of all downloads together, 0 for none
        QStringList paths;
        qint64 bytesPerSecond;
    };
    // The second path serves the same file as renamed-1MiB-plus-7.bin.
    const QList<Case> cases{
        {"one download over four connections",
         "HTTP_BASE",
         {"-c", "4", "--limit-rate", "512k"},
         0,
         {"/files/"},
         512 * 1024},
        {"one download over four HTTP/2 connections",
         "H2_BASE",
         {"-c", "4", "--limit-rate", "512k", "--cacert", TestServers::value("CA_FILE")},
         0,
         {"/files/"},
         512 * 1024},
        {"two downloads under the setting for all",
         "HTTP_BASE",
         {"-c", "3", "-j", "2"},
         1024,
         {"/files/", "/disposition/"},
         1024 * 1024},
    };
    // Each case has its own runner, so a stored limit and the downloaded files stay within that
    // case.
    for (const Case& c : cases) {
        CliRunner cli;
        if (c.overallKiB > 0) {
            UserDefaults settings(cli.configFile());
            // The limit for all downloads has no option on this command line, so it goes through
            // the settings file. It has to be written out before the child process starts, and it
            // is in KiB: 1024 here matches the 1024 * 1024 bytes per second of the case.
            settings.setObject(SettingsKey::overallDownloadRateLimit(), c.overallKiB);
            ASSERT_TRUE(settings.synchronize());
        }
        QStringList arguments = QStringList{"get", "--quiet"} + c.options;
        for (const QString& path : c.paths)
            arguments.append(TestServers::value(c.base) + path + "1MiB-plus-7.bin?" + tag());
        QElapsedTimer took;
        took.start();
        const CliRun result = cli.run(arguments, std::chrono::seconds(60));
        const qint64 elapsed = took.elapsed();
        ASSERT_EQ(result.exitCode, 0) << c.label << "\n" << result.describe();
        EXPECT_EQ(sha256OfFile(cli.downloads() + "/1MiB-plus-7.bin"), expectedSha256("1MiB-plus-7.bin"));
        // Multiplying before dividing keeps the milliseconds in integer arithmetic. One file at
        // 512 KiB/s gives 1048583 * 1000 / 524288 = 2000 ms; two files sharing 1 MiB/s also give
        // 2000 ms, so both kinds of case expect the same time.
        const qint64 allowedMs = c.paths.size() * fileBytes * 1000 / c.bytesPerSecond;
        // For 2000 ms the run must take at least 1900 ms and less than 8000 ms. The upper bound
        // catches a limit applied too strictly, for example one that counts each connection's
        // share twice over, while leaving room for process start.
        EXPECT_GE(elapsed, allowedMs * 95 / 100) << c.label << ": faster than the limit";
        EXPECT_LT(elapsed, allowedMs * 2 + 4000) << c.label << ": far slower than the limit";
    }
}

// With -o the file is kept under the name given, as it would be when good: NAME.bad, not the
// server's name.
TEST(CliChecksum, AFileWithAnotherDigestFailsAndIsKeptAsBad) {
    const QString name = QStringLiteral("100KiB.bin");
    struct Case {
        QString checksum;
        bool matches;
        QString output = {}; // -o
    };
    const QByteArray sha256 = expectedSha256(name);
    // The digest of another served file is well formed and of the right length, so the check has
    // to fail on the comparison and not on parsing the option.
    const QString wrongMd5 =
        "md5=" + QString::fromLatin1(digestOfServed("8MiB.bin", QCryptographicHash::Md5));
    // The upper-case digest must match as well, so hex case can't matter. The good cases cover
    // four algorithms, and the bad ones cover a made-up digest and a real one, with and without
    // -o.
    const QList<Case> cases{
        {"sha-256=" + QString::fromLatin1(sha256.toUpper()), true},
        {"sha-1=" + QString::fromLatin1(digestOfServed(name, QCryptographicHash::Sha1)), true},
        {"md5=" + QString::fromLatin1(digestOfServed(name, QCryptographicHash::Md5)), true},
        {"sha-512=" + QString::fromLatin1(digestOfServed(name, QCryptographicHash::Sha512)), true},
        {"sha-256=" + QString::fromLatin1(sha256), true, "named.bin"},
        {"sha-256=" + QString(64, u'0'), false},
        {wrongMd5, false},
        {wrongMd5, false, "named.bin"},
    };
    for (const Case& c : cases) {
        CliRunner cli;
        // The path the file has when its digest is right; a mismatch puts ".bad" after it. With -o
        // it ends in named.bin, otherwise in the name from the address.
        const QString target = cli.downloads() + QLatin1Char('/') + (c.output.isEmpty() ? name : c.output);
        QStringList options{"-c", "3", "--checksum", c.checksum};
        if (!c.output.isEmpty())
            options << "-o" << c.output;
        const QString url = http("/files/" + name + "?" + tag());
        const CliRun result = cli.run(QStringList{"get", "--retries", "3"} + options + QStringList{url});
        const std::string what = (c.checksum + " " + c.output).toStdString() + "\n" + result.describe();
        if (c.matches) {
            EXPECT_EQ(result.exitCode, 0) << what;
            // Standard output must hold exactly this one path and a newline, so any progress or
            // message printed there would fail the case.
            EXPECT_EQ(result.out, target + "\n") << what;
            EXPECT_EQ(sha256OfFile(target), sha256) << what;
            continue;
        }
        // The error message shows the digest without its algorithm: for "sha-256=00..." the "=" is
        // at index 7, so the text from index 8 on is expected.
        const QString expected = c.checksum.mid(c.checksum.indexOf(u'=') + 1);
        EXPECT_EQ(result.exitCode, 1) << what;
        EXPECT_TRUE(result.out.isEmpty()) << what;
        // The failure line uses the served name even when -o gives another one, which is why this
        // looks for name and not target.
        EXPECT_TRUE(result.err.contains("Failed " + name)) << what;
        EXPECT_TRUE(result.err.contains("not the expected " + expected)) << what;
        EXPECT_TRUE(result.err.contains("kept as " + target + ".bad")) << what;
        // The command allows three retries, but a finished file with the wrong digest must not use
        // them up by being fetched again.
        EXPECT_FALSE(result.err.contains("Retrying")) << what;
        EXPECT_FALSE(QFileInfo::exists(target)) << what;
        EXPECT_FALSE(QFileInfo::exists(cli.downloads() + "/" + name + ".pkdownload")) << what;
        EXPECT_EQ(sha256OfFile(target + ".bad"), sha256) << "the file as it came, for a look: " << what;
        // Hidden entries are listed too, so a leftover partial file or bundle of whatever name
        // shows up here. The folder must hold the one .bad file and nothing else.
        EXPECT_EQ(QDir(cli.downloads())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      .join(u' ')
                      .toStdString(),
                  (QFileInfo(target).fileName() + ".bad").toStdString())
            << what;

        // A bad file kept from before is never replaced.
        const CliRun again = cli.run(QStringList{"get"} + options + QStringList{url});
        // The same command runs in the same folder, where the first .bad file still lies. The
        // number goes before the suffix: 100KiB.bin.bad is followed by 100KiB.bin.1.bad, and both
        // must hold the full file.
        EXPECT_EQ(again.exitCode, 1) << again.describe();
        EXPECT_TRUE(again.err.contains("kept as " + target + ".1.bad")) << again.describe();
        EXPECT_EQ(sha256OfFile(target + ".bad"), sha256);
        EXPECT_EQ(sha256OfFile(target + ".1.bad"), sha256);
    }
}

} // namespace
} // namespace plovik::test
