/*
 * Drives a rolling log sink against a temporary folder and a clock moved by hand, then checks the
 * names, sizes and lines of the files it leaves. A message goes from log() straight into the sink,
 * stamped from the same clock the sink was opened with, so rolling by age needs no waiting.
 * Expected names come from the LogFileManager the sink uses, so the tests pin which files exist
 * rather than how a name is spelled.
 */
#include "shell/logging/RollingFileSink.h"

#include "LoggingTestSupport.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace plovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fileNamesIn;
using test::readLines;

constexpr std::int64_t MiB = 1'048'576;

class RollingFileSinkTest : public testing::Test {
protected:
    fs::path folder() const { return fs::path(temp_.path().toStdString()) / "Logs"; }

    std::shared_ptr<RollingFileSink> openSink() {
        Error error;
        auto sink = RollingFileSink::open(files_, formatter_, clock_.wallClock(), &error);
        EXPECT_TRUE(sink) << error.localizedDescription().toStdString();
        return sink;
    }

    // The source location is fixed so that line endings are predictable: directory and extension
    // are dropped and the line number kept, giving "CurlEasy:77".
    void log(RollingFileSink& sink, const std::string& text) {
        sink.log(spdlog::details::log_msg(clock_.now(),
                                          spdlog::source_loc{"/src/engine/CurlEasy.cpp", 77, "perform"},
                                          "plovik", spdlog::level::info, text));
    }

    std::string nameAt(std::chrono::system_clock::duration offset, int sequence = 1) const {
        return files_->fileName(kStart + offset, sequence);
    }

    static inline const std::chrono::system_clock::time_point kStart =
        std::chrono::system_clock::from_time_t(1710027015); // 2024-03-09 23:30:15 UTC

    // Declared before files_, whose initializer calls folder() and so needs temp_ to exist
    // already.
    test::TempDir temp_;
    std::shared_ptr<const LogFileManager> files_ =
        std::make_shared<LogFileManager>(folder(), "com.orrinlab.Plovik");
    std::shared_ptr<PKDebugLogFormatter> formatter_ = std::make_shared<PKDebugLogFormatter>();
    test::FakeClock clock_{kStart};
};

TEST_F(RollingFileSinkTest, CreatesTheFolderAndWritesOneFormattedLinePerMessage) {
    auto sink = openSink();
    ASSERT_TRUE(sink);
    EXPECT_EQ(formatter_->loggerCount(), 1);
    log(*sink, "Probing");
    log(*sink, "Größe: 12 MB"); // UTF-8 passes through unchanged
    EXPECT_EQ(sink->currentLogFilePath(), folder() / nameAt(0s));
    const auto lines = readLines(folder() / nameAt(0s));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("INFO ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" | Probing in CurlEasy:77")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" | Größe: 12 MB in CurlEasy:77")) << lines[1];
    EXPECT_TRUE(test::readFile(folder() / nameAt(0s)).ends_with("CurlEasy:77\n"));
    sink.reset();
    EXPECT_EQ(formatter_->loggerCount(), 0);
}

TEST_F(RollingFileSinkTest, RollsWhenAFileReachesOneMebibyte) {
    auto sink = openSink();
    ASSERT_TRUE(sink);
    // 1100 lines of over 1000 characters pass 1,048,576 bytes but stay far below twice that, so
    // two files are expected.
    const std::string text(1000, 'x');
    const int messages = 1100; // about 1.07 MiB of lines
    for (int i = 0; i < messages; ++i)
        log(*sink, text);

    // Same minute: the second file is told apart by its suffix.
    ASSERT_EQ(fileNamesIn(folder()), (std::vector<std::string>{nameAt(0s, 2), nameAt(0s)}));
    const auto firstSize = static_cast<std::int64_t>(fs::file_size(folder() / nameAt(0s)));
    const auto lineLength = static_cast<std::int64_t>(readLines(folder() / nameAt(0s)).front().size() + 1);
    // The roll follows the line that reaches the limit, so the first file may overshoot by less
    // than one line. The count below confirms that no message is lost.
    EXPECT_GE(firstSize, MiB);
    EXPECT_LT(firstSize, MiB + lineLength);
    EXPECT_EQ(readLines(folder() / nameAt(0s)).size() + readLines(folder() / nameAt(0s, 2)).size(),
              static_cast<std::size_t>(messages));
    EXPECT_EQ(sink->currentLogFilePath(), folder() / nameAt(0s, 2));
}

TEST_F(RollingFileSinkTest, RollsAfterTheRollingPeriod) {
    auto sink = openSink();
    ASSERT_TRUE(sink);
    log(*sink, "first day");
    // At 86,399 s the old file is still in use; at exactly 86,400 s the next message opens a new
    // one.
    clock_.advance(86'399s);
    log(*sink, "still the first file");
    ASSERT_EQ(fileNamesIn(folder()).size(), 1u);
    clock_.advance(1s);
    log(*sink, "second day");

    ASSERT_EQ(fileNamesIn(folder()), (std::vector<std::string>{nameAt(0s), nameAt(86'400s)}));
    EXPECT_EQ(readLines(folder() / nameAt(0s)).size(), 2u);
    const auto secondDay = readLines(folder() / nameAt(86'400s));
    ASSERT_EQ(secondDay.size(), 1u);
    EXPECT_TRUE(secondDay[0].ends_with("| second day in CurlEasy:77"));
}

TEST_F(RollingFileSinkTest, RollingKeepsTheFiveNewestFiles) {
    auto sink = openSink();
    ASSERT_TRUE(sink);
    // Seven messages a day apart make files for days 0 to 6; days 0 and 1 are removed, leaving 2
    // to 6.
    for (int day = 0; day < 7; ++day) {
        log(*sink, "day " + std::to_string(day));
        clock_.advance(24h);
    }
    std::vector<std::string> expected;
    for (int day = 2; day < 7; ++day)
        expected.push_back(nameAt(24h * day));
    EXPECT_EQ(fileNamesIn(folder()), expected);
}

TEST_F(RollingFileSinkTest, AnUnusableFolderGivesNoSink) {
    // A regular file stands where a parent directory is needed, so creating Logs below it fails
    // with ENOTDIR. The failed open must also leave no logger counted on the formatter.
    const fs::path blocker = fs::path(temp_.path().toStdString()) / "blocker";
    { std::ofstream(blocker) << "a file"; }
    Error error;
    EXPECT_FALSE(
        RollingFileSink::open(std::make_shared<LogFileManager>(blocker / "Logs", "com.orrinlab.Plovik"),
                              formatter_, clock_.wallClock(), &error));
    EXPECT_EQ(error.code(), ENOTDIR);
    EXPECT_EQ(formatter_->loggerCount(), 0);
}

} // namespace
} // namespace plovik
