/*
 * Tests the settings store against a real file in a temporary folder, and the default values the
 * program registers. A lookup goes from the stored value to the registered default and then to an
 * empty value of the asked type. The tests change stored values, write them out, and check the
 * file, a second store on the same path, or the change signals. The last tests cover the
 * environment variables that decide where settings and downloads go.
 */
#include "platform/UserDefaults.h"

#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

class UserDefaultsTest : public testing::Test {
protected:
    // Must stay declared before path, whose initialiser uses it. Each test gets a new fixture and
    // so starts without a settings file.
    test::TempDir dir;
    QString path = dir.file("plovik.conf");
};

} // namespace

TEST_F(UserDefaultsTest, StoredValueWinsOverRegisteredDefault) {
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.object("DefaultConcurrency").isValid());
    EXPECT_EQ(defaults.integer("DefaultConcurrency"), 0);

    defaults.registerDefaults({{"DefaultConcurrency", 1}});
    EXPECT_EQ(defaults.integer("DefaultConcurrency"), 1);
    EXPECT_FALSE(defaults.hasStoredValue("DefaultConcurrency"));

    defaults.setObject("DefaultConcurrency", 4);
    EXPECT_EQ(defaults.integer("DefaultConcurrency"), 4);
    // Removing the stored 4 uncovers the registered 1 again, not the 0 of an unknown key.
    defaults.remove("DefaultConcurrency");
    EXPECT_EQ(defaults.integer("DefaultConcurrency"), 1);
}

TEST_F(UserDefaultsTest, TypedReadsSurviveTheFileAndAnswerEmptyForWrongTypes) {
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    const QByteArray bookmark("\x00\x01binary\xff", 9);
    const QVariantMap metrics{{"LaunchCount", 3}, {"AddCount", 12}};
    {
        UserDefaults defaults(path);
        defaults.setObject("DefaultDirectory", "/tmp/Downloads");
        // Too large for 32 bits, so a store or read that narrows to int would show up below.
        defaults.setObject("MinimumChunkSize", qint64(5'000'000'000));
        defaults.setObject("DebugModeEnabled", true);
        defaults.setObject("SSHDirectoryBookmark", bookmark);
        defaults.setObject("Metrics", metrics);
        ASSERT_TRUE(defaults.synchronize());
    }
    // The writer is already destroyed here, so these values can only have come through the file.
    UserDefaults reread(path);
    EXPECT_EQ(reread.string("DefaultDirectory"), "/tmp/Downloads");
    EXPECT_EQ(reread.integer("MinimumChunkSize"), 5'000'000'000);
    EXPECT_TRUE(reread.boolean("DebugModeEnabled"));
    EXPECT_EQ(reread.data("SSHDirectoryBookmark"), bookmark);
    EXPECT_EQ(reread.dictionary("Metrics"), metrics);

    EXPECT_EQ(reread.integer("DefaultDirectory"), 0);       // text is no number
    EXPECT_TRUE(reread.data("DefaultDirectory").isEmpty()); // text is no data
    EXPECT_TRUE(reread.dictionary("DefaultDirectory").isEmpty());
    EXPECT_TRUE(reread.string("Metrics").isEmpty());
    EXPECT_FALSE(reread.boolean("Missing"));
}

TEST_F(UserDefaultsTest, RemoveAllLeavesOnlyRegisteredDefaultsAndSignalsEveryKey) {
    UserDefaults defaults(path);
    ApplicationDefaults::registerIn(defaults);
    defaults.setObject("DefaultThreading", 3);
    defaults.setObject("AutoStartAfterAdd", true);
    // Attached after the two setObject() calls, so it counts only what removeAll() sends: one
    // signal for each of the two stored keys and none for keys that merely have a registered
    // default.
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.removeAll();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(defaults.integer("DefaultThreading"), 10);
    EXPECT_FALSE(defaults.boolean("AutoStartAfterAdd"));
}

TEST_F(UserDefaultsTest, ChangeSignalNamesTheKey) {
    UserDefaults defaults(path);
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setObject("ApplicationMode", "Dock Only");
    defaults.remove("ApplicationMode");
    defaults.remove("ApplicationMode"); // nothing stored any more: no signal
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "ApplicationMode");
}

// An ending program writes the settings only when it changed one: each kind of change counts.
TEST_F(UserDefaultsTest, EveryKindOfChangeReachesTheFileWhenOnlyChangesAreWritten) {
    const struct {
        const char* what;
        std::function<void(UserDefaults&)> change;
        bool kept; // whether "Kept=1" is in the file afterwards
    } cases[] = {
        {"a value set", [](UserDefaults& d) { d.setObject("Added", 2); }, true},
        {"a value removed", [](UserDefaults& d) { d.remove("Kept"); }, false},
        {"all removed", [](UserDefaults& d) { d.removeAll(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path; without this, a case would start from the file the previous
        // one left.
        QFile::remove(path);
        UserDefaults defaults(path);
        defaults.setObject("Kept", 1);
        // Writes Kept=1 first, so that at the second call the change under test is the only one
        // still to be written.
        ASSERT_TRUE(defaults.synchronizeIfChanged());
        c.change(defaults);
        ASSERT_TRUE(defaults.synchronizeIfChanged());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Read while defaults is still alive, so the content comes from synchronizeIfChanged() and
        // not from anything done on destruction.
        const QByteArray written = file.readAll();
        EXPECT_EQ(written.contains("Kept=1"), c.kept) << written.constData();
        // Comparing through QByteArray compares the text; two const char pointers would compare
        // addresses.
        EXPECT_EQ(written.contains("Added=2"), QByteArray(c.what) == "a value set") << written.constData();
    }
}

TEST_F(UserDefaultsTest, UnreadableFileFallsBackToDefaults) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x00\x01\x02 not [ an = ini\n[[[\n", 22);
    // Closing flushes the bytes to disk before the store opens the same path.
    file.close();
    UserDefaults defaults(path);
    defaults.registerDefaults({{"DefaultConcurrency", 1}});
    EXPECT_EQ(defaults.integer("DefaultConcurrency"), 1);
}

TEST_F(UserDefaultsTest, ConfigFolderComesFromTheEnvironment) {
    // The process-wide settings are created once; they must live in PLOVIK_CONFIG_DIR.
    qputenv("PLOVIK_CONFIG_DIR", dir.path().toUtf8());
    EXPECT_EQ(UserDefaults::standard().filePath(), dir.file("plovik.conf"));
}

TEST(ApplicationDefaults, TheFifteenRegisteredValues) {
    const QVariantMap values = ApplicationDefaults::values();
    EXPECT_EQ(values.size(), 15);
    EXPECT_EQ(values.value(SettingsKey::overallDownloadRateLimit()).toInt(), 0) << "no limit unless set";
    EXPECT_EQ(values.value(SettingsKey::downloadRateLimit()).toInt(), 0);
    EXPECT_EQ(values.value(SettingsKey::defaultConcurrency()).toInt(), 1);
    EXPECT_EQ(values.value(SettingsKey::defaultThreading()).toInt(), 10);
    EXPECT_EQ(values.value(SettingsKey::minimumChunkSize()).toInt(), 1024);
    EXPECT_EQ(values.value(SettingsKey::customUserAgent()).toString(), "com.orrinlab.Plovik");
    EXPECT_EQ(values.value(SettingsKey::applicationMode()).toString(), "Dock and Menu Bar");
    EXPECT_TRUE(values.value(SettingsKey::neverRemindMeToRate()).toBool());
    // These two keys have no registered default, so a reader gets an invalid value until something
    // is stored.
    EXPECT_FALSE(values.contains(SettingsKey::defaultDirectoryBookmark()));
    EXPECT_FALSE(values.contains(SettingsKey::savedQueueSession()));
    const QString folder = values.value(SettingsKey::defaultDirectory()).toString();
    // The folder depends on the machine running the test, so only its being absolute can be
    // checked.
    EXPECT_TRUE(QDir::isAbsolutePath(folder)) << folder.toStdString();
}

TEST(ApplicationDefaults, DownloadFolderFollowsTheXdgSetting) {
    test::TempDir home;
    QDir(home.path()).mkpath(".config");
    QFile dirs(home.file(".config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // $HOME is written literally and has to be expanded by the reader, giving Fetched inside the
    // temporary home.
    dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    dirs.close();
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // If set, this variable would take the place of $HOME/.config and the file written above would
    // not be found.
    qunsetenv("XDG_CONFIG_HOME");
    // EXPECT rather than ASSERT from here on: a failed ASSERT would return before the environment
    // is put back for later tests.
    EXPECT_EQ(ApplicationDefaults::downloadFolder(), home.file("Fetched"));
    QFile::remove(home.file(".config/user-dirs.dirs"));
    // With the file gone, the second call must look again and fall back to Downloads under HOME;
    // an answer remembered from the first call would fail here.
    EXPECT_EQ(ApplicationDefaults::downloadFolder(), home.file("Downloads"));
    qputenv("HOME", oldHome);
    if (!oldConfig.isEmpty())
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
