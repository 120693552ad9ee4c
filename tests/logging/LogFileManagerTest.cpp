#include "shell/logging/LogFileManager.h"

#include "LoggingTestSupport.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace plovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fileNamesIn;

constexpr const char* kPrefix = "com.orrinlab.Plovik";
constexpr std::int64_t MiB = 1'048'576;

// 2024-03-09 23:30:15 UTC.
const std::chrono::system_clock::time_point kSaturdayNight =
    std::chrono::system_clock::from_time_t(1710027015);

// Sets an environment variable for the life of the object; the old value comes back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
        tzset();
    }
    ~ScopedEnvironment() {
        old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_);
        tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class LogFileManagerTest : public testing::Test {
protected:
    fs::path folder() const { return fs::path(temp_.path().toStdString()) / "Logs"; }

    // A log file as an earlier run left it: named for its time, with a size of its own (sparse).
    void leaveLogFile(const std::string& name, std::int64_t size = 100) {
        fs::create_directories(folder());
        QFile file(QString::fromStdString((folder() / name).string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }

    test::TempDir temp_;
};

TEST_F(LogFileManagerTest, NamesFilesByTheirCreationMinuteInUTC) {
    // Kathmandu is 5:45 ahead of UTC: the local time would already be the next day.
    ScopedEnvironment zone("TZ", "NPT-5:45");
    LogFileManager files(folder(), kPrefix);
    EXPECT_EQ(files.fileName(kSaturdayNight), "com.orrinlab.Plovik 2024-03-09 23-30.log");
    EXPECT_EQ(files.fileName(kSaturdayNight, 2), "com.orrinlab.Plovik 2024-03-09 23-30 2.log");
    EXPECT_EQ(files.fileName(kSaturdayNight + 45s), "com.orrinlab.Plovik 2024-03-09 23-31.log");
}

TEST_F(LogFileManagerTest, FilesBegunInTheSameMinuteDoNotOverwriteEachOther) {
    LogFileManager files(folder(), kPrefix);
    ASSERT_TRUE(files.createLogsDirectory());
    fs::path first, second, third;
    const int firstDescriptor = files.createNewLogFile(kSaturdayNight, &first);
    ASSERT_GE(firstDescriptor, 0);
    ASSERT_EQ(::write(firstDescriptor, "kept\n", 5), 5);
    ::close(firstDescriptor);
    const int secondDescriptor = files.createNewLogFile(kSaturdayNight + 10s, &second);
    const int thirdDescriptor = files.createNewLogFile(kSaturdayNight + 20s, &third);
    ASSERT_GE(secondDescriptor, 0);
    ASSERT_GE(thirdDescriptor, 0);
    ::close(secondDescriptor);
    ::close(thirdDescriptor);

    EXPECT_EQ(first.filename(), "com.orrinlab.Plovik 2024-03-09 23-30.log");
    EXPECT_EQ(second.filename(), "com.orrinlab.Plovik 2024-03-09 23-30 2.log");
    EXPECT_EQ(third.filename(), "com.orrinlab.Plovik 2024-03-09 23-30 3.log");
    EXPECT_EQ(test::readFile(first), "kept\n");
    EXPECT_EQ(files.sortedLogFilePaths(), (std::vector<fs::path>{third, second, first}));
}

TEST_F(LogFileManagerTest, ListsOnlyItsOwnLogFilesNewestFirst) {
    for (const char* name :
         {"com.orrinlab.Plovik 2024-03-09 23-30.log", "com.orrinlab.Plovik 2024-03-10 08-00.log",
          "com.orrinlab.Plovik 2024-03-09 23-30 10.log", "com.orrinlab.Plovik 2024-03-09 23-30 2.log",
          "com.orrinlab.Plovik 2023-12-31 23-59.log", "notes.txt", "other 2024-03-09 23-30.log",
          "com.orrinlab.Plovik 2024-03-09 23-30.log.gz", "com.orrinlab.Plovik yesterday.log",
          "com.orrinlab.Plovik 2024-03-09 23-30 x.log"})
        leaveLogFile(name);
    std::vector<std::string> names;
    for (const fs::path& path : LogFileManager(folder(), kPrefix).sortedLogFilePaths())
        names.push_back(path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"com.orrinlab.Plovik 2024-03-10 08-00.log",
                                               "com.orrinlab.Plovik 2024-03-09 23-30 10.log",
                                               "com.orrinlab.Plovik 2024-03-09 23-30 2.log",
                                               "com.orrinlab.Plovik 2024-03-09 23-30.log",
                                               "com.orrinlab.Plovik 2023-12-31 23-59.log"}));
}

TEST_F(LogFileManagerTest, KeepsAtMostFiveFilesDeletingTheOldest) {
    for (int day = 1; day <= 7; ++day)
        leaveLogFile("com.orrinlab.Plovik 2024-03-0" + std::to_string(day) + " 12-00.log");
    leaveLogFile("notes.txt");
    LogFileManager files(folder(), kPrefix);
    files.deleteOldLogFiles(folder() / "com.orrinlab.Plovik 2024-03-07 12-00.log");
    EXPECT_EQ(fileNamesIn(folder()),
              (std::vector<std::string>{
                  "com.orrinlab.Plovik 2024-03-03 12-00.log", "com.orrinlab.Plovik 2024-03-04 12-00.log",
                  "com.orrinlab.Plovik 2024-03-05 12-00.log", "com.orrinlab.Plovik 2024-03-06 12-00.log",
                  "com.orrinlab.Plovik 2024-03-07 12-00.log", "notes.txt"}));
}

TEST_F(LogFileManagerTest, KeepsTheFilesWithinTheDiskQuotaDeletingTheOldest) {
    // 3 + 10 + 1 + 8 + 2 (current) MiB: the newest files up to 20 MiB stay, and nothing older
    // than the first file over the quota, even the small one.
    leaveLogFile("com.orrinlab.Plovik 2024-03-01 12-00.log", 3 * MiB);
    leaveLogFile("com.orrinlab.Plovik 2024-03-02 12-00.log", 10 * MiB);
    leaveLogFile("com.orrinlab.Plovik 2024-03-03 12-00.log", 1 * MiB);
    leaveLogFile("com.orrinlab.Plovik 2024-03-04 12-00.log", 8 * MiB);
    leaveLogFile("com.orrinlab.Plovik 2024-03-05 12-00.log", 2 * MiB);
    LogFileManager files(folder(), kPrefix);
    files.deleteOldLogFiles(folder() / "com.orrinlab.Plovik 2024-03-05 12-00.log");
    EXPECT_EQ(fileNamesIn(folder()), (std::vector<std::string>{"com.orrinlab.Plovik 2024-03-03 12-00.log",
                                                               "com.orrinlab.Plovik 2024-03-04 12-00.log",
                                                               "com.orrinlab.Plovik 2024-03-05 12-00.log"}));
}

TEST_F(LogFileManagerTest, NeverDeletesTheCurrentFile) {
    leaveLogFile("com.orrinlab.Plovik 2024-03-01 12-00.log", 25 * MiB);
    leaveLogFile("com.orrinlab.Plovik 2024-03-02 12-00.log", 1 * MiB);
    LogFileManager files(folder(), kPrefix);
    files.deleteOldLogFiles(folder() / "com.orrinlab.Plovik 2024-03-01 12-00.log");
    EXPECT_EQ(fileNamesIn(folder()), (std::vector<std::string>{"com.orrinlab.Plovik 2024-03-01 12-00.log"}));
}

TEST_F(LogFileManagerTest, DefaultFolderFollowsTheXDGStateHome) {
    {
        ScopedEnvironment state("XDG_STATE_HOME", "/tmp/state-here");
        EXPECT_EQ(LogFileManager::defaultLogsDirectory(), fs::path("/tmp/state-here/plovik/Logs"));
    }
    ScopedEnvironment home("HOME", "/home/anna");
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        ScopedEnvironment state("XDG_STATE_HOME", unusable);
        EXPECT_EQ(LogFileManager::defaultLogsDirectory(), fs::path("/home/anna/.local/state/plovik/Logs"));
    }
}

TEST_F(LogFileManagerTest, AFolderThatCannotBeCreatedIsAClearError) {
    const fs::path blocker = fs::path(temp_.path().toStdString()) / "blocker";
    { QFile(QString::fromStdString(blocker.string())).open(QIODevice::WriteOnly); }
    LogFileManager files(blocker / "plovik" / "Logs", kPrefix);
    Error error;
    EXPECT_FALSE(files.createLogsDirectory(&error));
    EXPECT_EQ(error.code(), ENOTDIR);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Cannot create the log folder")));
    EXPECT_TRUE(
        error.localizedDescription().contains(QString::fromStdString((blocker / "plovik/Logs").string())));
    EXPECT_EQ(files.createNewLogFile(kSaturdayNight, nullptr, &error), -1);
}

} // namespace
} // namespace plovik
