#include "shell/logging/PKDebugLogFormatter.h"

#include "LoggingTestSupport.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <stdexcept>

namespace plovik {
namespace {

using namespace std::chrono_literals;
using test::localTimeToday;

LogMessage message(int level, std::chrono::system_clock::time_point time, std::string_view text = "Hello",
                   std::string_view file = "/src/shell/logging/PKLogging.cpp", int line = 40) {
    return LogMessage{level, time, text, file, line};
}

TEST(PKDebugLogFormatterTest, FormatsTheLineWithLevelLocalTimeTextFileAndLine) {
    PKDebugLogFormatter formatter;
    EXPECT_EQ(formatter.formatLogMessage(message(4, localTimeToday(9, 5, 7, 42), "Logging has initialized")),
              "INFO 09:05:07:042 | Logging has initialized in PKLogging:40");
}

TEST(PKDebugLogFormatterTest, ChoosesTheLevelWordByValue) {
    const struct {
        int level;
        const char* word;
    } cases[] = {{1, "ERRO"},  {2, "WARN"}, {4, "INFO"}, {8, "DBUG"},
                 {16, "VRBS"}, {0, "VRBS"}, {3, "VRBS"}, {32, "VRBS"}};
    PKDebugLogFormatter formatter;
    for (const auto& c : cases) {
        const std::string line =
            formatter.formatLogMessage(message(c.level, localTimeToday(23, 59, 59, 999)));
        EXPECT_EQ(line, std::string(c.word) + " 23:59:59:999 | Hello in PKLogging:40") << "level " << c.level;
    }
}

TEST(PKDebugLogFormatterTest, TimesAreTwentyFourHourWithPaddedMillisecondsAcrossSeconds) {
    PKDebugLogFormatter formatter;
    // Formatted in this order so that a stale second is caught: 14:00:00, 14:00:01, back to 14:00:00.
    const auto base = localTimeToday(14, 0, 0, 5);
    EXPECT_EQ(formatter.formatLogMessage(message(8, base)), "DBUG 14:00:00:005 | Hello in PKLogging:40");
    EXPECT_EQ(formatter.formatLogMessage(message(8, base + 1s)), "DBUG 14:00:01:005 | Hello in PKLogging:40");
    EXPECT_EQ(formatter.formatLogMessage(message(8, base + 60ms)),
              "DBUG 14:00:00:065 | Hello in PKLogging:40");
    EXPECT_EQ(formatter.formatLogMessage(message(8, localTimeToday(0, 0, 0, 0))),
              "DBUG 00:00:00:000 | Hello in PKLogging:40");
}

TEST(PKDebugLogFormatterTest, SourceFileNameIsTheLastComponentWithoutItsExtension) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/work/main/shell/logging/PKLogging.cpp", "PKLogging"},
        {"engine/CurlEasy.h", "CurlEasy"},
        {"Archive.tar.gz", "Archive.tar"},
        {"/build/dir.d/Makefile", "Makefile"},
        {"/src/.hidden", ".hidden"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PKDebugLogFormatter::sourceFileName(c.path), c.name) << c.path;
}

TEST(PKDebugLogFormatterTest, ServesOneLoggerOnly) {
    PKDebugLogFormatter formatter;
    spdlog::sinks::null_sink_st first;
    spdlog::sinks::null_sink_st second;
    formatter.didAddToLogger(first);
    EXPECT_EQ(formatter.loggerCount(), 1);
    formatter.willRemoveFromLogger(first);
    EXPECT_EQ(formatter.loggerCount(), 0);
    formatter.didAddToLogger(first);
    try {
        formatter.didAddToLogger(second);
        FAIL() << "a second logger was accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "This logger isn't thread-safe");
    }
}

} // namespace
} // namespace plovik
