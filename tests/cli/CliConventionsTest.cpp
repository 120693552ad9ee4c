// plovik-cli as terminal users expect it, against the real test servers: the argument forms and
// exit codes, results on standard output and messages on standard error, the failures that end
// at once, address lists, certificate authorities, IPv6 hosts and logins.

#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/cli/CliTestAddresses.h"
#include "tests/support/CliRunner.h"
#include "tests/support/FileDigests.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

QString fault(const QString& path) {
    return TestServers::value("FAULT_BASE") + path;
}

// Runs plovik-cli with the runner's environment changed by adjust.
CliRun runWith(CliRunner& cli, const QStringList& arguments,
               const std::function<void(QProcessEnvironment&)>& adjust, int timeoutMs = 60000) {
    QProcess process;
    QProcessEnvironment environment = cli.environment();
    adjust(environment);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(cli.downloads());
    process.start(QStringLiteral(PLOVIK_CLI_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.closeWriteChannel();
    return CliRunner::finish(process, std::chrono::milliseconds(timeoutMs));
}

// Whether any file under folder holds text.
bool anyFileHolds(const QString& folder, const QString& text) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

TEST(CliConventions, ArgumentFormsAndExitCodes) {
    CliRunner cli;
    const QString t = tag();
    struct Case {
        QStringList arguments;
        int exitCode;
        QString out; // what standard output holds (a regular expression)
    };
    const QList<Case> cases{
        {{"--version"}, 0, "^plovik-cli \\d+\\.\\d+\\.\\d+\\n$"},
        {{"-V"}, 0, "^plovik-cli \\d+\\.\\d+\\.\\d+\\n$"},
        {{"help", "get"}, 0, "^Usage: plovik-cli \\[get\\]"},
        {{"get", "--help"}, 0, "^Usage: plovik-cli \\[get\\]"},
        {{"hash", "--help"}, 0, "^Usage: plovik-cli hash"},
        {{"--help"}, 0, "^Usage:"},
        {{}, 2, "^$"},
        {{"-j4", "--retries=0", "--connections", "2", http("/files/100KiB.bin?" + t)},
         0,
         "^" + QRegularExpression::escape(cli.downloads() + "/100KiB.bin") + "\\n$"},
        {{"get", "-j", "0", http("/files/100KiB.bin")}, 2, "^$"},
        {{"get", "--retries", http("/files/100KiB.bin")}, 2, "^$"},
        {{"frobnicate"}, 2, "^$"},
        {{"get", "-o", "x", http("/a"), http("/b")}, 2, "^$"},
    };
    for (const Case& c : cases) {
        const CliRun result = cli.run(c.arguments, std::chrono::milliseconds(30000));
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.exitCode, c.exitCode) << what << "\n" << result.err.toStdString();
        EXPECT_TRUE(QRegularExpression(c.out).match(result.out).hasMatch()) << what << "\n"
                                                                            << result.out.toStdString();
    }
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/100KiB.bin"), expectedSha256("100KiB.bin"));
}

// What `plovik-cli URL... > paths.txt` leaves: the paths in the file, everything else on the
// terminal's standard error.
TEST(CliConventions, RedirectedStandardOutputHoldsOnlyThePaths) {
    CliRunner cli;
    const QString t = tag();
    const QString command =
        QStringLiteral("'%1' %2 %3 %4 > paths.txt 2> messages.txt")
            .arg(PLOVIK_CLI_PATH, http("/files/100KiB.bin?" + t), http("/disposition/1MiB-plus-7.bin?" + t),
                 http("/files/no-such.bin?" + t));
    QProcess shell;
    shell.setProcessEnvironment(cli.environment());
    shell.setWorkingDirectory(cli.downloads());
    shell.start(QStringLiteral("/bin/sh"), {"-c", command});
    const CliRun result = CliRunner::finish(shell, std::chrono::milliseconds(60000));
    EXPECT_EQ(result.exitCode, 1);
    QFile paths(cli.downloads() + "/paths.txt");
    ASSERT_TRUE(paths.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(paths.readAll()),
              cli.downloads() + "/100KiB.bin\n" + cli.downloads() + "/renamed-1MiB-plus-7.bin\n");
    QFile messages(cli.downloads() + "/messages.txt");
    ASSERT_TRUE(messages.open(QIODevice::ReadOnly));
    const QString err = QString::fromUtf8(messages.readAll());
    EXPECT_TRUE(err.contains("Failed no-such.bin: HTTP Status 404 (not found)")) << err.toStdString();
    EXPECT_TRUE(QRegularExpression(
                    "\\n2 downloaded, 0 skipped, 1 failed; 1\\.1 MB in [0-9.]+ s \\([0-9.]+ [KMG]?B/s\\)\\n$")
                    .match(err)
                    .hasMatch())
        << err.toStdString();
    EXPECT_FALSE(err.contains(QChar(0x1b))) << "no redraws without a terminal";
}

TEST(CliConventions, OutputNamesTheFileOfOneAddress) {
    CliRunner cli;
    const CliRun result = cli.run({"-o", "sub.bin", "--quiet", http("/files/100KiB.bin?" + tag())});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, cli.downloads() + "/sub.bin\n");
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/sub.bin"), expectedSha256("100KiB.bin"));
    EXPECT_FALSE(QFileInfo::exists(cli.downloads() + "/100KiB.bin"));

    // A name that cannot be taken leaves the file where it is, says so and ends with 1.
    const CliRun misplaced = cli.run({"-o", "no-such-folder/x.bin", http("/files/empty.bin?" + tag())});
    EXPECT_EQ(misplaced.exitCode, 1) << misplaced.err.toStdString();
    EXPECT_EQ(misplaced.out, cli.downloads() + "/empty.bin\n");
    EXPECT_TRUE(misplaced.err.contains("cannot name the file " + cli.downloads() + "/no-such-folder/x.bin"))
        << misplaced.err.toStdString();
}

// Another attempt cannot mend these: they end at the first failure, even with retries allowed.
TEST(CliFailures, FailuresThatRetryingCannotMendEndAtOnce) {
    struct Case {
        const char* label;
        QString address;
        QString message;
    };
    const QString t = tag();
    const QList<Case> cases{
        {"404", http("/files/no-such-file.bin?" + t), "Failed no-such-file.bin: HTTP Status 404 (not found)"},
        {"410 on the ranged request", fault("/status/410/8MiB.bin?" + t), "HTTP Status 410 (gone)"},
        {"403 on the ranged request", fault("/status/403/8MiB.bin?" + t), "HTTP Status 403 (forbidden)"},
        {"401 without credentials", http("/auth/100KiB.bin?" + t),
         "needs a user name and password that the server accepts"},
        {"web page", http("/html/page-" + t), "is a web page, not a file"},
    };
    for (const Case& c : cases) {
        CliRunner cli;
        QElapsedTimer took;
        took.start();
        const CliRun result = cli.run({"get", "--retries", "3", c.address}, std::chrono::milliseconds(30000));
        EXPECT_EQ(result.exitCode, 1) << c.label << "\n" << result.err.toStdString();
        // A bound short of the first retry, which is 11 s away: the point is that none is waited
        // for. Under a sanitizer on a loaded machine a single attempt alone takes several seconds.
        EXPECT_LT(took.elapsed(), 10000) << c.label;
        EXPECT_TRUE(result.err.contains(c.message)) << c.label << "\n" << result.err.toStdString();
        EXPECT_FALSE(result.err.contains("Retrying")) << c.label << "\n" << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << c.label;
    }
    // The login message is said once, with the ways to give a password.
    CliRunner cli;
    const CliRun login =
        cli.run({"get", http("/auth/100KiB.bin?" + tag())}, std::chrono::milliseconds(30000));
    EXPECT_EQ(login.err.count("needs a user name and password"), 1) << login.err.toStdString();
    EXPECT_TRUE(login.err.contains("-u USER")) << login.err.toStdString();
}

TEST(CliFailures, WithoutRetriesAServerErrorIsNotScheduledAgain) {
    CliRunner cli;
    const CliRun result = cli.run({"get", "--retries", "0", fault("/status/503/8MiB.bin?" + tag())},
                                  std::chrono::milliseconds(30000));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Failed: HTTP Status 503 (service unavailable)"))
        << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Retrying")) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Attempt")) << result.err.toStdString();
}

TEST(CliInput, ListFileSkipsCommentsAndReportsBadLinesWithoutTheirPassword) {
    CliRunner cli;
    const QString t = tag();
    const QString list = cli.downloads() + "/list.txt";
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("# the files for today\n"
                "\n" +
                http("/files/100KiB.bin?" + t) +
                "\n"
                "htp://user:hunter2@example/typo.bin\n"
                "   # an indented comment\n" +
                TestServers::value("FTP_BASE") + "/\n" + http("/files/empty.bin?" + t) + "\n")
                   .toUtf8());
    file.close();
    const CliRun result = cli.run({"get", "-i", list}, std::chrono::milliseconds(60000));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/100KiB.bin"), expectedSha256("100KiB.bin"));
    EXPECT_TRUE(QFileInfo::exists(cli.downloads() + "/empty.bin"));
    EXPECT_TRUE(
        result.err.contains(list + ":4: \"htp://user:****@example/typo.bin\" is not a download address"))
        << result.err.toStdString();
    EXPECT_TRUE(
        result.err.contains(list + ":6: " + TestServers::value("FTP_BASE") +
                            "/ is a folder, not a file; give the address of a file in it; line skipped"))
        << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("hunter2"));
    EXPECT_EQ(result.err.count("line skipped"), 2) << result.err.toStdString();
}

TEST(CliInput, AnFtpFolderIsRefused) {
    CliRunner cli;
    const QString ftp = TestServers::value("FTP_BASE");
    const QString withLogin = QString(ftp).replace("ftp://", "ftp://" + TestServers::value("FTP_USER") + ":" +
                                                                 TestServers::value("FTP_PASSWORD") + "@");
    for (const QString& address : {ftp + "/", withLogin + "/", withLogin}) {
        const CliRun result = cli.run({"get", address}, std::chrono::milliseconds(30000));
        EXPECT_EQ(result.exitCode, 2) << address.toStdString();
        EXPECT_TRUE(result.err.contains("is a folder, not a file")) << result.err.toStdString();
        EXPECT_FALSE(result.err.contains(TestServers::value("FTP_PASSWORD"))) << result.err.toStdString();
    }
    EXPECT_EQ(QDir(cli.downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// With no certificate authority of its own, a download over TLS trusts the one named by
// --cacert, else CURL_CA_BUNDLE, else SSL_CERT_FILE and the folder of SSL_CERT_DIR, as curl does.
TEST(CliTls, TrustsTheCertificateAuthoritiesCurlWould) {
    const QString ca = TestServers::value("CA_FILE");
    const QString bogus = TestServers::value("FILES_DIR") + "/100KiB.bin"; // not a certificate file
    // A folder of authorities as OpenSSL reads one: each under the hash of its subject.
    TempDir certs;
    ASSERT_TRUE(QFile::copy(ca, certs.file("test-ca.pem")));
    QProcess rehash;
    rehash.start("openssl", {"rehash", certs.path()});
    ASSERT_TRUE(rehash.waitForFinished(20000));
    ASSERT_EQ(rehash.exitCode(), 0) << rehash.readAllStandardError().toStdString();
    struct Case {
        const char* label;
        QStringList options;
        QString curlBundle;
        QString certFile;
        QString certDir;
        int exitCode;
    };
    const QList<Case> cases{
        {"--cacert", {"--cacert", ca}, {}, {}, {}, 0},
        {"CURL_CA_BUNDLE", {}, ca, {}, {}, 0},
        {"SSL_CERT_FILE", {}, {}, ca, {}, 0},
        {"SSL_CERT_DIR", {}, {}, {}, certs.path(), 0},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE", {}, ca, bogus, {}, 0},
        {"--cacert before the environment", {"--cacert", ca}, bogus, bogus, {}, 0},
    };
    for (const Case& c : cases) {
        CliRunner cli;
        const CliRun result =
            runWith(cli,
                    QStringList{"get", "--quiet"} + c.options +
                        QStringList{TestServers::value("HTTPS_BASE") + "/files/100KiB.bin?" + tag()},
                    [&](QProcessEnvironment& environment) {
                        for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
                            environment.remove(variable);
                        if (!c.curlBundle.isEmpty())
                            environment.insert("CURL_CA_BUNDLE", c.curlBundle);
                        if (!c.certFile.isEmpty())
                            environment.insert("SSL_CERT_FILE", c.certFile);
                        if (!c.certDir.isEmpty())
                            environment.insert("SSL_CERT_DIR", c.certDir);
                    });
        EXPECT_EQ(result.exitCode, c.exitCode) << c.label << "\n" << result.err.toStdString();
        EXPECT_EQ(sha256OfFile(cli.downloads() + "/100KiB.bin"), expectedSha256("100KiB.bin")) << c.label;
    }

    // An authority that did not sign the server's certificate: the download fails at once, with
    // libcurl's detail after the standard text.
    TempDir other;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                              "-nodes", "-keyout", other.file("ca.key"), "-out", other.file("ca.pem"),
                              "-subj", "/CN=Some Other Authority", "-days", "2"});
    ASSERT_TRUE(openssl.waitForFinished(20000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    CliRunner cli;
    QElapsedTimer took;
    took.start();
    const CliRun refused = runWith(
        cli, {"get", "--retries", "3", TestServers::value("HTTPS_BASE") + "/files/100KiB.bin?" + tag()},
        [&](QProcessEnvironment& environment) {
            environment.insert("CURL_CA_BUNDLE", other.file("ca.pem"));
            environment.remove("SSL_CERT_FILE");
            environment.remove("SSL_CERT_DIR");
        });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_LT(took.elapsed(), 10000) << "no retry waited for: the first is 11 s away";
    EXPECT_TRUE(
        refused.err.contains("Failed 100KiB.bin: SSL peer certificate or SSH remote key was not OK: SSL "
                             "certificate problem: unable to get local issuer certificate\n"))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains("Retrying")) << refused.err.toStdString();
}

// A bracketed IPv6 literal host, served by Python's own HTTP server on ::1.
TEST(CliAddresses, DownloadsFromAnIPv6LiteralHost) {
    CliRunner cli;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "::1", "--directory",
                                      TestServers::value("FILES_DIR")});
    ASSERT_TRUE(server.waitForStarted(10000));
    static const QRegularExpression serving("port (\\d+)");
    QString banner;
    ASSERT_TRUE(waitFor(
        [&] {
            banner += QString::fromUtf8(server.readAll());
            return serving.match(banner).hasMatch();
        },
        10000))
        << banner.toStdString();
    const QString port = serving.match(banner).captured(1);
    const CliRun result = cli.run({"get", "--quiet", "http://[::1]:" + port + "/1MiB-plus-7.bin"},
                                  std::chrono::milliseconds(30000));
    server.terminate();
    server.waitForFinished(5000);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, cli.downloads() + "/1MiB-plus-7.bin\n");
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/1MiB-plus-7.bin"), expectedSha256("1MiB-plus-7.bin"));
}

TEST(CliCredentials, NetrcGivesTheLoginAndNothingKeepsIt) {
    CliRunner cli;
    const QString password = TestServers::value("AUTH_PASSWORD");
    const QString home = cli.environment().value("HOME");
    QFile netrc(home + "/.netrc");
    ASSERT_TRUE(netrc.open(QIODevice::WriteOnly));
    netrc.write(
        ("machine 127.0.0.1 login " + TestServers::value("AUTH_USER") + " password " + password + "\n")
            .toUtf8());
    netrc.close();
    netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const CliRun without =
        cli.run({"get", "--quiet", http("/auth/100KiB.bin?" + tag())}, std::chrono::milliseconds(30000));
    EXPECT_EQ(without.exitCode, 1) << "~/.netrc is read only when asked";
    QDir(cli.downloads()).removeRecursively();
    QDir().mkpath(cli.downloads());

    const CliRun with =
        cli.run({"get", "--netrc", http("/auth/100KiB.bin?" + tag())}, std::chrono::milliseconds(30000));
    EXPECT_EQ(with.exitCode, 0) << with.err.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/100KiB.bin"), expectedSha256("100KiB.bin"));
    netrc.remove();
    EXPECT_FALSE(anyFileHolds(home, password));
}

TEST(CliCredentials, UserOptionAsksForThePasswordWithoutEchoAndKeepsItNowhere) {
    CliRunner cli;
    const QString password = TestServers::value("AUTH_PASSWORD");
    const QString user = TestServers::value("AUTH_USER");
    QProcess script;
    script.setProcessEnvironment(cli.environment());
    script.setWorkingDirectory(cli.downloads());
    script.start(
        "script",
        {"-qfec",
         QStringLiteral("%1 get -u %2 %3").arg(PLOVIK_CLI_PATH, user, http("/auth/8MiB.bin?" + tag())),
         "/dev/null"});
    ASSERT_TRUE(script.waitForStarted(10000));
    QString screen;
    ASSERT_TRUE(waitFor(
        [&] {
            screen += QString::fromUtf8(script.readAllStandardOutput());
            return screen.contains("Password for " + user + ": ");
        },
        20000))
        << screen.toStdString();
    script.write((password + "\n").toUtf8());
    const CliRun result = CliRunner::finish(script, std::chrono::milliseconds(60000));
    screen += result.out;
    EXPECT_EQ(result.exitCode, 0) << screen.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/8MiB.bin"), expectedSha256("8MiB.bin"));
    EXPECT_FALSE(screen.contains(password)) << "the password is not echoed";
    EXPECT_FALSE(screen.contains("asks for a user name and password")) << "no second question";
    EXPECT_FALSE(anyFileHolds(cli.environment().value("HOME"), password));
}

TEST(CliSignals, TerminateEndsWith143AfterSavingAndInterruptWith130) {
    for (const auto& [signalNumber, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
        CliRunner cli;
        const QString bundle = cli.downloads() + "/8MiB.bin.pkdownload";
        std::unique_ptr<QProcess> run = cli.start({"get", "-c", "1", http("/limited/8MiB.bin?" + tag())});
        ASSERT_TRUE(waitFor([&] { return QFileInfo(bundle + "/data").size() > 2 * 1024 * 1024; }, 15000));
        ::kill(static_cast<pid_t>(run->processId()), signalNumber);
        const CliRun ended = CliRunner::finish(*run, std::chrono::milliseconds(10000));
        EXPECT_EQ(ended.exitCode, status);
        EXPECT_TRUE(ended.err.contains("the progress is saved")) << ended.err.toStdString();
        EXPECT_GT(cli.inspect(bundle).value("total").toObject().value("bytes").toInteger(), 0);
    }
}

// The process ends as soon as its output is written: in debug mode the log file still holds the
// run to its last record, the one of the download's record going away as the run ends.
TEST(CliConventions, InDebugModeTheLogFileHoldsTheRunToItsEnd) {
    CliRunner cli;
    {
        UserDefaults settings(cli.configFile());
        settings.setObject(SettingsKey::debugModeEnabled(), true);
        ASSERT_TRUE(settings.synchronize());
    }
    const CliRun result = cli.run({"get", "--quiet", http("/files/100KiB.bin?" + tag())});
    ASSERT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_EQ(result.out, cli.downloads() + "/100KiB.bin\n");
    const QString logs = cli.home() + "/xdg-state/plovik/Logs";
    EXPECT_TRUE(anyFileHolds(logs, "Logging has initialized"));
    EXPECT_TRUE(anyFileHolds(logs, "RemoteFile is being deallocated"));
}

TEST(CliConventions, InspectOfAFolderThatIsNoBundleSaysSoInOneLine) {
    CliRunner cli;
    QDir().mkpath(cli.downloads() + "/plain-folder");
    const CliRun result =
        cli.run({"inspect", cli.downloads() + "/plain-folder"}, std::chrono::milliseconds(20000));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.startsWith("plovik-cli: ")) << result.err.toStdString();
    EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
}

} // namespace
} // namespace plovik::test
