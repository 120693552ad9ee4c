#include "cli/CliArguments.h"
#include "cli/FailurePolicy.h"
#include "cli/TerminalDisplay.h"
#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "tests/support/TempDir.h"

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
    };
    for (const QStringList& arguments : cases)
        EXPECT_FALSE(CliArguments::parse(arguments).error.isEmpty()) << arguments.join(' ').toStdString();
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
