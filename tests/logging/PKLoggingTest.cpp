#include "shell/logging/PKLogging.h"

#include "LoggingTestSupport.h"
#include "common/Log.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/logging/SystemLogSink.h"
#include "tests/support/TempDir.h"

#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <syslog.h>
#include <thread>

// An argument that counts how often a message with it is formatted.
struct CountedArgument {
    int* formatted;
};

template <> struct fmt::formatter<CountedArgument> : fmt::formatter<std::string_view> {
    template <typename Context> auto format(const CountedArgument& argument, Context& context) const {
        ++*argument.formatted;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};

namespace plovik {
namespace {

namespace fs = std::filesystem;
using test::fileNamesIn;
using test::readLines;

class PKLoggingTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process-wide settings are opened once, on first use: point them at a folder of ours first.
        static test::TempDir config;
        qputenv("PLOVIK_CONFIG_DIR", config.path().toUtf8());
    }

    void SetUp() override { qputenv("XDG_STATE_HOME", state_.path().toUtf8()); }

    void TearDown() override {
        PKLogging::shutdownLogging();
        UserDefaults::standard().remove(SettingsKey::debugModeEnabled());
    }

    void start(bool debugMode, SystemLogWriter systemLog = {}) {
        UserDefaults::standard().setObject(SettingsKey::debugModeEnabled(), debugMode);
        PKLogging::initializeLogging(
            {systemLog ? std::move(systemLog) : systemLog_.writer(), clock_.wallClock()});
    }

    fs::path logsFolder() const { return fs::path(state_.path().toStdString()) / "plovik" / "Logs"; }

    std::vector<std::string> logLines() const {
        const auto names = fileNamesIn(logsFolder());
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::vector<std::string>{} : readLines(logsFolder() / names.front());
    }

    test::TempDir state_;
    test::RecordingSystemLog systemLog_;
    test::FakeClock clock_{test::localTimeToday(9, 5, 7, 42)};
};

TEST_F(PKLoggingTest, DebugModeWritesTheStartMessagesToANewLogFile) {
    start(true);
    ASSERT_TRUE(PKLogging::logFileManager());
    EXPECT_EQ(PKLogging::logFileManager()->logsDirectory(), logsFolder());
    PKLogging::shutdownLogging();

    EXPECT_EQ(fileNamesIn(logsFolder()),
              (std::vector<std::string>{
                  LogFileManager(logsFolder(), PKLogging::kBundleIdentifier).fileName(clock_.now())}));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            R"(INFO 09:05:07:042 \| Debug mode is enabled\. Opening Logging Window\. in PKLogging:\d+)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(INFO 09:05:07:042 \| Logging has initialized in PKLogging:\d+)")))
        << lines[1];
    EXPECT_TRUE(systemLog_.lines().empty());
}

TEST_F(PKLoggingTest, WithoutDebugModeNoFileIsWritten) {
    start(false);
    PKLogInfo("An info message");
    PKLogVerbose("A verbose message");
    PKLogWarn("A warning");
    PKLogging::shutdownLogging();
    EXPECT_FALSE(PKLogging::logFileManager());
    EXPECT_FALSE(fs::exists(logsFolder()));
    EXPECT_TRUE(fileNamesIn(state_.path().toStdString()).empty());
    EXPECT_TRUE(systemLog_.contains("WARN A warning"));
}

TEST_F(PKLoggingTest, OnlyErrorsAndWarningsReachTheSystemLog) {
    for (const bool debugMode : {false, true}) {
        SCOPED_TRACE(debugMode ? "debug mode" : "normal mode");
        test::RecordingSystemLog systemLog;
        start(debugMode, systemLog.writer());
        const int warningLine = __LINE__ + 1;
        PKLogWarn("Disk {} is nearly full", "A");
        PKLogInfo("Readying {}", QUrl("ftp://anna:secret@example.org/a.iso"));
        PKLogDebug("Chunk size {}", 1024);
        PKLogVerbose("Header line");
        const int errorLine = __LINE__ + 1;
        PKLogError("Cannot write to {}", QUrl("sftp://anna:secret@example.org/b.iso"));
        PKLogging::shutdownLogging();

        EXPECT_EQ(
            systemLog.lines(),
            (std::vector<std::pair<int, std::string>>{
                {LOG_WARNING,
                 "WARN Disk A is nearly full (PKLoggingTest.cpp:" + std::to_string(warningLine) + ")"},
                {LOG_ERR, "ERRO Cannot write to sftp://anna:****@example.org/b.iso (PKLoggingTest.cpp:" +
                              std::to_string(errorLine) + ")"}}));
    }
    // In debug mode every level went to the file as well, the URL masked there too.
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 7u);
    const char* expected[] = {"INFO", "INFO", "WARN", "INFO", "DBUG", "VRBS", "ERRO"};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
    EXPECT_TRUE(lines[3].find("| Readying ftp://anna:****@example.org/a.iso in PKLoggingTest:") !=
                std::string::npos)
        << lines[3];
}

TEST_F(PKLoggingTest, AnErrorIsWrittenBeforeTheLogCallReturns) {
    start(true);
    for (int i = 0; i < 200; ++i)
        PKLogInfo("Progress {}", i);
    PKLogError("Transfer failed");

    // Nothing waited for the logging thread: the error and everything logged before it are there.
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 203u);
    EXPECT_TRUE(lines[201].find("| Progress 199 in") != std::string::npos) << lines[201];
    EXPECT_TRUE(lines[202].starts_with("ERRO ")) << lines[202];
    EXPECT_TRUE(lines[202].find("| Transfer failed in PKLoggingTest:") != std::string::npos) << lines[202];
    EXPECT_TRUE(systemLog_.contains("ERRO Transfer failed"));
}

TEST_F(PKLoggingTest, MessagesFromSeveralThreadsAllArriveInTheirOrder) {
    start(true);
    constexpr int kThreads = 8;
    constexpr int kMessages = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) {
                if (i % 250 == 0)
                    PKLogWarn("thread {} warning {}", t, i);
                else
                    PKLogDebug("thread {} message {}", t, i);
            }
        });
    for (auto& thread : threads)
        thread.join();
    PKLogging::shutdownLogging();

    std::vector<int> next(kThreads, 0);
    const std::regex pattern(
        R"(^(DBUG|WARN) .* \| thread (\d) (message|warning) (\d+) in PKLoggingTest:\d+$)");
    int received = 0;
    for (const std::string& line : logLines()) {
        std::smatch match;
        if (!std::regex_match(line, match, pattern))
            continue;
        const int thread = std::stoi(match[2]);
        EXPECT_EQ(std::stoi(match[4]), next[thread]) << line;
        next[thread] = std::stoi(match[4]) + 1;
        ++received;
    }
    EXPECT_EQ(received, kThreads * kMessages);
    EXPECT_EQ(systemLog_.lines().size(), static_cast<std::size_t>(kThreads * kMessages / 250));
}

TEST_F(PKLoggingTest, ALogFolderThatCannotBeCreatedIsReportedAndLoggingGoesOn) {
    const std::string blocker = state_.file(QStringLiteral("blocker")).toStdString();
    { std::ofstream(blocker) << "a regular file"; }
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(blocker + "/state"));

    testing::internal::CaptureStderr();
    start(true);
    PKLogWarn("Still logging");
    PKLogging::shutdownLogging();
    const std::string standardError = testing::internal::GetCapturedStderr();

    const std::string report =
        "Cannot create the log folder " + blocker + "/state/plovik/Logs: Not a directory";
    EXPECT_NE(standardError.find(report), std::string::npos) << standardError;
    EXPECT_TRUE(systemLog_.contains("ERRO " + report)) << "not in the system log";
    EXPECT_TRUE(systemLog_.contains("WARN Still logging"));
    EXPECT_FALSE(PKLogging::logFileManager());
    EXPECT_EQ(fileNamesIn(state_.path().toStdString()), (std::vector<std::string>{"blocker"}));
}

TEST_F(PKLoggingTest, TheRealSystemLogIsCalled) {
    // LOG_PERROR makes syslog(3) copy each message to standard error, where the test can see it.
    testing::internal::CaptureStderr();
    start(false, SystemLogSink::systemLogWriter(LOG_PID | LOG_PERROR));
    PKLogWarn("A warning for the system log {}", 4711);
    PKLogging::shutdownLogging();
    const std::string standardError = testing::internal::GetCapturedStderr();
    closelog();
    EXPECT_NE(standardError.find("WARN A warning for the system log 4711 (PKLoggingTest.cpp:"),
              std::string::npos)
        << standardError;
}

TEST_F(PKLoggingTest, AfterShutdownWarningsGoToStandardErrorAndLoggingCanStartAgain) {
    start(false);
    PKLogging::shutdownLogging();
    testing::internal::CaptureStderr();
    PKLogWarn("Nobody is listening");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARN Nobody is listening"), std::string::npos);
    EXPECT_FALSE(systemLog_.contains("Nobody is listening"));

    start(false);
    PKLogWarn("Listening again");
    PKLogging::shutdownLogging();
    EXPECT_TRUE(systemLog_.contains("WARN Listening again"));
}

TEST_F(PKLoggingTest, MessagesAtLevelsNoLoggerTakesAreNotFormatted) {
    int formatted = 0;
    const CountedArgument argument{&formatted};
    PKLogInfo("Before logging starts {}", argument); // standard error takes errors and warnings
    EXPECT_EQ(formatted, 0);

    start(false);
    PKLogVerbose("Verbose {}", argument);
    PKLogDebug("Debug {}", argument);
    PKLogInfo("Info {}", argument);
    EXPECT_EQ(formatted, 0);
    PKLogWarn("Warning {}", argument);
    EXPECT_EQ(formatted, 1);
    PKLogging::shutdownLogging();

    start(true);
    PKLogVerbose("Verbose {}", argument);
    PKLogging::shutdownLogging();
    EXPECT_EQ(formatted, 2);
    EXPECT_TRUE(systemLog_.contains("WARN Warning counted"));
}

} // namespace
} // namespace plovik
