#include "cli/CliArguments.h"
#include "cli/FailurePolicy.h"
#include "cli/TerminalColumns.h"
#include "cli/TerminalDisplay.h"
#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "tests/support/TempDir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace plovik {
namespace {

TEST(CliArguments, ParsesTheDownloadCommands) {
    const CliArguments get = CliArguments::parse({"get", "-d", "out", "-c", "4", "-j", "2", "--retries", "0",
                                                  "--quiet", "-i", "list.txt", "http://a/1"});
    EXPECT_TRUE(get.error.isEmpty()) << get.error.toStdString();
    EXPECT_EQ(get.command, CliArguments::Command::Get);
    EXPECT_EQ(get.directory, "out");
    EXPECT_EQ(get.connections, 4);
    EXPECT_EQ(get.parallel, 2);
    EXPECT_EQ(get.retries, 0);
    EXPECT_TRUE(get.quiet);
    EXPECT_EQ(get.inputFile, "list.txt");
    EXPECT_EQ(get.operands, QStringList{"http://a/1"});

    EXPECT_EQ(CliArguments::parse({"get", "http://a/1"}).retries, 5);
    EXPECT_EQ(CliArguments::parse({"get", "--", "-odd-name"}).operands, QStringList{"-odd-name"});
    EXPECT_EQ(CliArguments::parse({"hash", "--sha1", "f"}).digest, CliArguments::Digest::SHA1);
    EXPECT_EQ(CliArguments::parse({"queue"}).command, CliArguments::Command::Queue);
    EXPECT_TRUE(CliArguments::parse({"queue"}).error.isEmpty());
}

// The forms people bring from other download tools: an address in place of the command, values
// after "=", in the next argument or stuck to a one-letter option.
TEST(CliArguments, AcceptsTheUsualOptionForms) {
    struct Case {
        QStringList arguments;
        CliArguments::Command command;
        int parallel;
        int retries;
        QStringList operands;
    };
    const QList<Case> cases{
        {{"http://a/1"}, CliArguments::Command::Get, 0, 5, {"http://a/1"}},
        {{"-j4", "http://a/1", "ftp://b/2"}, CliArguments::Command::Get, 4, 5, {"http://a/1", "ftp://b/2"}},
        {{"get", "--parallel=3", "--retries=0", "u"}, CliArguments::Command::Get, 3, 0, {"u"}},
        {{"get", "--parallel", "2", "--retries", "1", "u"}, CliArguments::Command::Get, 2, 1, {"u"}},
        {{"resume", "-j", "6", "b.pkdownload"}, CliArguments::Command::Resume, 6, 5, {"b.pkdownload"}},
        {{"queue", "--retries=2"}, CliArguments::Command::Queue, 0, 2, {}},
    };
    for (const Case& c : cases) {
        const CliArguments parsed = CliArguments::parse(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_TRUE(parsed.error.isEmpty()) << what << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.command, c.command) << what;
        EXPECT_EQ(parsed.parallel.value_or(0), c.parallel) << what;
        EXPECT_EQ(parsed.retries, c.retries) << what;
        EXPECT_EQ(parsed.operands, c.operands) << what;
    }

    const CliArguments named = CliArguments::parse({"-o", "out.bin", "-u", "me", "--netrc", "--cacert=ca.pem",
                                                    "-q", "--directory=d", "-c2", "http://a/1"});
    EXPECT_TRUE(named.error.isEmpty()) << named.error.toStdString();
    EXPECT_EQ(named.outputFile, "out.bin");
    EXPECT_EQ(named.user, "me");
    EXPECT_TRUE(named.netrc);
    EXPECT_EQ(named.caFile, "ca.pem");
    EXPECT_TRUE(named.quiet);
    EXPECT_EQ(named.directory, "d");
    EXPECT_EQ(named.connections, 2);
}

TEST(CliArguments, VersionAndHelpForEachCommand) {
    EXPECT_EQ(CliArguments::parse({"--version"}).command, CliArguments::Command::Version);
    EXPECT_EQ(CliArguments::parse({"-V"}).command, CliArguments::Command::Version);
    EXPECT_TRUE(CliArguments::version().contains(QStringLiteral(PLOVIK_VERSION)));
    const QList<std::pair<QStringList, CliArguments::Command>> cases{
        {{"help"}, CliArguments::Command::Help},
        {{"--help"}, CliArguments::Command::Help},
        {{"help", "get"}, CliArguments::Command::Get},
        {{"get", "--help"}, CliArguments::Command::Get},
        {{"-j4", "-h"}, CliArguments::Command::Get},
        {{"resume", "-h"}, CliArguments::Command::Resume},
        {{"help", "hash"}, CliArguments::Command::Hash},
        // help wins over what is wrong with the rest of the line
        {{"queue", "--frobnicate", "--help"}, CliArguments::Command::Queue},
        {{"inspect", "--help"}, CliArguments::Command::Inspect},
    };
    for (const auto& [arguments, topic] : cases) {
        const CliArguments parsed = CliArguments::parse(arguments);
        const std::string what = arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.command, CliArguments::Command::Help) << what;
        EXPECT_EQ(parsed.helpTopic, topic) << what;
    }
    EXPECT_TRUE(CliArguments::usage(CliArguments::Command::Get).contains("--retries=N"));
    EXPECT_TRUE(CliArguments::usage(CliArguments::Command::Hash).contains("--sha1"));
}

TEST(CliArguments, RefusesWhatCannotBeUsed) {
    const QList<QStringList> cases{
        {"get"},
        {"get", "-c"},
        {"get", "-c", "0", "u"},
        {"get", "-j", "x", "u"},
        {"get", "--retries", "-2", "u"},
        {"resume"},
        {"resume", "-c", "2", "b"},
        {"queue", "-i", "f"},
        {"hash"},
        {"hash", "a", "b"},
        {"inspect"},
        {"download", "u"},
        {"get", "--frobnicate", "u"},
        {"get", "--quiet=yes", "u"},
        {"get", "--retries"},
        {"get", "-o", "f", "http://a/1", "http://a/2"},
        {"get", "-o", "f", "-i", "list"},
        {"hash", "-j4", "f"},
        {"help", "frobnicate"},
        {"get", "--limit-rate", "fast", "u"},
        {"get", "--limit-rate=-1M", "u"},
        {"hash", "--limit-rate=1M", "f"},
        {"get", "--checksum", "sha-256", "u"},
        {"get", "--checksum=sha-256=" + QString(64, u'0'), "http://a/1", "http://a/2"},
        {"get", "--checksum=md5=" + QString(32, u'0'), "-i", "list"},
        {"resume", "--checksum=md5=" + QString(32, u'0'), "b.pkdownload"},
    };
    for (const QStringList& arguments : cases)
        EXPECT_FALSE(CliArguments::parse(arguments).error.isEmpty()) << arguments.join(' ').toStdString();
}

TEST(CliArguments, RatesTakeSuffixesOfPowersOf1024) {
    const QList<std::pair<QString, std::optional<qint64>>> cases{
        {"0", 0},
        {"100", 100},
        {"500k", 500 * 1024},
        {"500K", 500 * 1024},
        {"2M", 2 * 1024 * 1024},
        {"1.5m", 3 * 512 * 1024},
        {"1G", qint64(1) << 30},
        {"0.5k", 512},
        {"", std::nullopt},
        {"k", std::nullopt},
        {"2MB", std::nullopt},
        {"2T", std::nullopt},
        {"-1", std::nullopt},
        {"1,5M", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999G", std::nullopt},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(CliArguments::parseRate(text), bytes) << text.toStdString();

    const CliArguments limited = CliArguments::parse({"resume", "--limit-rate", "2M", "b.pkdownload"});
    EXPECT_TRUE(limited.error.isEmpty()) << limited.error.toStdString();
    EXPECT_EQ(limited.limitRate, 2 * 1024 * 1024);
    EXPECT_FALSE(CliArguments::parse({"get", "u"}).limitRate) << "no limit unless asked for";
}

TEST(CliArguments, ChecksumOfTheOneAddress) {
    const QString digest = QStringLiteral("ab").repeated(32);
    for (const QStringList& arguments :
         QList<QStringList>{{"get", "--checksum=sha-256=" + digest, "http://a/1"},
                            {"--checksum", "sha-256=" + digest, "http://a/1"}}) {
        const CliArguments parsed = CliArguments::parse(arguments);
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        ASSERT_TRUE(parsed.checksum);
        EXPECT_EQ(parsed.checksum->hex(), digest.toLatin1());
        EXPECT_EQ(parsed.operands, QStringList{"http://a/1"});
    }
    const CliArguments wrong = CliArguments::parse({"get", "--checksum=sha-256=abc", "http://a/1"});
    EXPECT_TRUE(wrong.error.contains("64 hexadecimal digits")) << wrong.error.toStdString();
}

class FailurePolicyTest : public ::testing::Test {
protected:
    RemoteFilePtr failedRecord(qint64 bytes) {
        auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/a.bin")), 1,
                                           QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
        file->setEasyHandles({CurlEasy::decoded(file->URL(), 0, 1000, bytes)});
        file->failWithError(
            Error(ErrorDomain::curlEasy(), 56, QStringLiteral("Failure when receiving data")));
        return file;
    }
    test::TempDir dir;
};

TEST_F(FailurePolicyTest, CountsEachFailedAttemptOnceAndStartsAgainAfterProgress) {
    FailurePolicy policy(2);
    const RemoteFilePtr first = failedRecord(100);
    const QString identity = first->identity();
    EXPECT_TRUE(policy.observe({first}).isEmpty());
    EXPECT_TRUE(policy.observe({first}).isEmpty()); // the same attempt
    EXPECT_EQ(policy.failuresInARow(identity), 1);
    EXPECT_TRUE(policy.observe({failedRecord(100)}).isEmpty());
    EXPECT_EQ(policy.failuresInARow(identity), 2);
    EXPECT_TRUE(policy.observe({failedRecord(500)}).isEmpty()); // got further: counts from one again
    EXPECT_EQ(policy.failuresInARow(identity), 1);
    EXPECT_TRUE(policy.observe({failedRecord(500)}).isEmpty());
    const RemoteFilePtr last = failedRecord(500);
    EXPECT_EQ(policy.observe({last}), QStringList{identity});
    EXPECT_TRUE(policy.isSettled({last}));
}

TEST_F(FailurePolicyTest, SettledOnlyWhenEverythingSucceededOrWasGivenUp) {
    FailurePolicy policy(0);
    auto pending = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/b.bin")), 1,
                                          QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    EXPECT_TRUE(policy.isSettled({}));
    EXPECT_FALSE(policy.isSettled({pending}));
    pending->setCurrentState(RF_SUCCEEDED);
    EXPECT_TRUE(policy.isSettled({pending}));
    const RemoteFilePtr failed = failedRecord(0);
    EXPECT_FALSE(policy.isSettled({pending, failed}));
    EXPECT_EQ(policy.observe({pending, failed}).size(), 1);
    EXPECT_TRUE(policy.isSettled({pending, failed}));
}

TEST(FailurePolicy, TellsFailuresAnotherAttemptCannotMend) {
    const QList<std::pair<Error, bool>> cases{
        {Error(ErrorDomain::curlHttp(), 404, "HTTP Status 404"), true},
        {Error(ErrorDomain::curlHttp(), 410, "HTTP Status 410"), true},
        {Error(ErrorDomain::curlHttp(), 401, "HTTP Status 401"), true},
        {Error(ErrorDomain::curlHttp(), 403, "HTTP Status 403"), true},
        {Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication, "login"), true},
        {Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage, "page"), true},
        {Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ChecksumMismatch, "digest"), true},
        {Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable, "progress"), true},
        {Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileMismatch, "other file"), true},
        {Error(ErrorDomain::curlEasy(), CURLE_URL_MALFORMAT, "malformed"), true},
        {Error(ErrorDomain::curlEasy(), CURLE_LOGIN_DENIED, "Login denied"), true},
        {Error(ErrorDomain::curlEasy(), CURLE_REMOTE_FILE_NOT_FOUND, "not found"), true},
        {Error(ErrorDomain::curlEasy(), CURLE_PEER_FAILED_VERIFICATION, "certificate"), true},
        {Error(ErrorDomain::curlHttp(), 408, "HTTP Status 408"), false},
        {Error(ErrorDomain::curlHttp(), 429, "HTTP Status 429"), false},
        {Error(ErrorDomain::curlHttp(), 500, "HTTP Status 500"), false},
        {Error(ErrorDomain::curlHttp(), 503, "HTTP Status 503"), false},
        {Error(ErrorDomain::curlEasy(), CURLE_COULDNT_CONNECT, "connect"), false},
        {Error(ErrorDomain::curlEasy(), CURLE_OPERATION_TIMEDOUT, "timeout"), false},
        {Error(ErrorDomain::curlEasy(), CURLE_RECV_ERROR, "receive"), false},
        {Error(ErrorDomain::plovik(), PlovikErrorCode::StalledDownload, "stalled"), false},
    };
    for (const auto& [error, permanent] : cases)
        EXPECT_EQ(FailurePolicy::isPermanent(error), permanent) << error.localizedDescription().toStdString();
}

TEST_F(FailurePolicyTest, APermanentFailureIsGivenUpAtOnceAndNeverRetried) {
    FailurePolicy policy(5);
    auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/gone.bin")), 1,
                                       QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    file->failWithError(Error(ErrorDomain::curlHttp(), 404, QStringLiteral("HTTP Status 404 (not found)")));
    EXPECT_FALSE(policy.willRetry(*file));
    EXPECT_EQ(policy.observe({file}), QStringList{file->identity()});
    EXPECT_TRUE(policy.isSettled({file}));

    // On a terminal a refused login is asked about again rather than given up.
    auto login = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/login.bin")), 1,
                                        QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    login->failWithError(
        Error(ErrorDomain::curlHttp(), 401, QStringLiteral("HTTP Status 401 (unauthorized)")));
    EXPECT_FALSE(FailurePolicy(5).willRetry(*login));
    EXPECT_TRUE(FailurePolicy(5, true).willRetry(*login));

    // With no retries allowed, the first failure of any kind is the last.
    FailurePolicy none(0);
    const RemoteFilePtr dropped = failedRecord(10);
    EXPECT_FALSE(none.willRetry(*dropped));
    FailurePolicy one(1);
    EXPECT_TRUE(one.willRetry(*dropped));
}

TEST(TerminalColumns, CountsColumnsAndCutsToFit) {
    struct Case {
        QString text;
        int width;
        int columns;
        QString fitted;
    };
    const QString wide = QStringLiteral("日本語の名前"); // six wide characters
    const QString combining = QStringLiteral("été.bin"); // "été" with combining accents
    const QList<Case> cases{
        {QStringLiteral("plain.bin"), 9, 20, QStringLiteral("plain.bin")},
        {QStringLiteral("plain.bin"), 9, 6, QStringLiteral("plain…")},
        {wide, 12, 12, wide},
        {wide, 12, 7, QStringLiteral("日本語…")},
        // a wide character that would straddle the edge is left out
        {wide, 12, 6, QStringLiteral("日本…")},
        {combining, 7, 7, combining},
        {combining, 7, 3, QStringLiteral("ét…")},
        {QString(), 0, 5, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalColumns::width(c.text), c.width) << c.text.toStdString();
        const QString fitted = TerminalColumns::fitted(c.text, c.columns);
        EXPECT_EQ(fitted, c.fitted) << c.text.toStdString() << " in " << c.columns;
        EXPECT_LE(TerminalColumns::width(fitted), c.columns);
    }
    EXPECT_EQ(TerminalColumns::fitted(wide, 15, true), wide + QStringLiteral("   "));
}

// 40 downloads in a terminal of 80 by 15: the running ones and a line counting the others, in at
// most 14 rows, no line reaching the last column, a name of wide characters cut in columns.
TEST(TerminalDisplay, FrameFitsTheTerminal) {
    test::TempDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path() + QLatin1Char('/'));
    std::vector<RemoteFilePtr> files;
    const QString wideName = QStringLiteral("日本語").repeated(8) + QStringLiteral(".bin");
    for (int i = 0; i < 40; ++i) {
        const QString name = i == 0 ? wideName : QStringLiteral("file-%1.bin").arg(i);
        auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/") + name), 1, folder);
        file->setFileSize(1000);
        file->setEasyHandles({CurlEasy::decoded(file->URL(), 0, 1000, 250)});
        if (i < 8)
            file->setCurrentState(RF_RUNNING);
        else if (i < 30)
            file->setCurrentState(RF_SUCCEEDED);
        else if (i < 39)
            file->setCurrentState(RF_READY);
        else
            file->failWithError(Error(ErrorDomain::curlHttp(), 404, QStringLiteral("HTTP Status 404")));
        files.push_back(file);
    }
    const QStringList frame = TerminalDisplay::frameFor(files, {}, {80, 15});
    ASSERT_EQ(frame.size(), 9);
    for (const QString& line : frame)
        EXPECT_LE(TerminalColumns::width(line), 79) << line.toStdString();
    EXPECT_TRUE(frame.first().startsWith(TerminalColumns::fitted(wideName, 28)))
        << frame.first().toStdString();
    EXPECT_TRUE(frame[7].startsWith(QStringLiteral("file-7.bin "))) << frame[7].toStdString();
    EXPECT_EQ(frame.last(), QStringLiteral("9 waiting, 22 finished, 1 failed"));

    // More running downloads than rows: as many as fit, the rest counted.
    for (const RemoteFilePtr& file : files)
        file->setCurrentState(RF_RUNNING);
    const QStringList crowded = TerminalDisplay::frameFor(files, {}, {80, 15});
    ASSERT_EQ(crowded.size(), 14);
    EXPECT_EQ(crowded.last(), QStringLiteral("27 more running"));

    // Few downloads get a line each, also on a narrow terminal.
    const std::vector<RemoteFilePtr> two{files[0], files[1]};
    const QStringList narrow = TerminalDisplay::frameFor(two, {}, {40, 15});
    ASSERT_EQ(narrow.size(), 2);
    for (const QString& line : narrow)
        EXPECT_LE(TerminalColumns::width(line), 39) << line.toStdString();
}

TEST(TerminalDisplay, StatusTextsForATerminal) {
    test::TempDir dir;
    auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/a.bin")), 1,
                                       QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    file->setCurrentState(RF_READY);
    EXPECT_EQ(TerminalDisplay::statusText(*file, true), "Waiting");
    file->setCurrentState(RF_RUNNING);
    EXPECT_EQ(TerminalDisplay::statusText(*file, true), "Downloading"); // before the first measurement
    file->failWithError(Error(ErrorDomain::curlHttp(), 503, QStringLiteral("HTTP Status 503")));
    EXPECT_EQ(TerminalDisplay::statusText(*file, false), "Failed: HTTP Status 503");
    EXPECT_TRUE(TerminalDisplay::statusText(*file, true).startsWith("Retrying"));
}

TEST(AddressNames, ANameMadeFromTheWholeAddressHoldsNoUserName) {
    test::TempDir dir;
    for (const char* address : {"ftp://someone:secret@127.0.0.1:9", "http://someone@127.0.0.1:9/"}) {
        auto file = CURLRemoteFile::create(QUrl(QString::fromLatin1(address)), 1,
                                           QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
        EXPECT_FALSE(file->fileName().contains(QStringLiteral("someone"))) << file->fileName().toStdString();
        EXPECT_FALSE(file->fileName().contains(QStringLiteral("secret"))) << file->fileName().toStdString();
        EXPECT_TRUE(file->fileName().contains(QStringLiteral("127.0.0.1"))) << file->fileName().toStdString();
    }
}

TEST(TerminalDisplay, ProgressBarAndLine) {
    EXPECT_EQ(TerminalDisplay::progressBar(0, false, 10), "[----------]");
    EXPECT_EQ(TerminalDisplay::progressBar(55, false, 10), "[#####-----]");
    EXPECT_EQ(TerminalDisplay::progressBar(100, false, 10), "[##########]");
    EXPECT_EQ(TerminalDisplay::progressBar(-1, false, 4), "[????]");
    EXPECT_EQ(TerminalDisplay::progressBar(30, true, 4), "[????]");

    test::TempDir dir;
    auto file = CURLRemoteFile::create(
        QUrl(QStringLiteral("http://127.0.0.1:9/a-rather-long-file-name-indeed.tar.gz")), 1,
        QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    file->setCurrentState(RF_PAUSED);
    file->setFileSize(1000);
    file->setEasyHandles({CurlEasy::decoded(file->URL(), 0, 1000, 250)});
    const QString line = TerminalDisplay::lineFor(*file, false, 200);
    EXPECT_EQ(line, QStringLiteral("a-rather-long-file-name-ind\u2026 [#####---------------]   25%  Paused"));
    EXPECT_EQ(TerminalDisplay::lineFor(*file, false, 30).size(), 30);
}

} // namespace
} // namespace plovik
