/*
 * Runs the application delegate against a fake environment and a fake window that write every call
 * into one shared journal, so a test can check the order of calls across both. Each test launches
 * in two steps, applicationWillFinishLaunching() and then applicationDidFinishLaunching(); the
 * main window is created in the course of these, and adds made between them wait for it. Settings
 * and metrics are real objects kept in a temporary folder.
 */
#include "app/startup/AddDestination.h"
#include "app/startup/LaunchEnvironment.h"
#include "app/startup/Plovik2AppDelegate.h"
#include "common/Error.h"
#include "common/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/APIDispatch.h"
#include "shell/PKMetricsManager.h"
#include "tests/support/TempDir.h"

#include <QJsonDocument>
#include <QStringList>
#include <gmock/gmock.h>
#include <mutex>

namespace plovik {
namespace {

using testing::ElementsAre;

// Every call the delegate makes, in order, from the environment and the window alike.
struct Journal {
    QStringList calls;
};

class FakeWindow : public AddDestination {
public:
    explicit FakeWindow(Journal& journal) : journal_(journal) {}
    void addDownloadFromString(const QString& text) override {
        journal_.calls += QStringLiteral("string:") + text;
    }
    void addDownloadFromBundleFile(const QUrl& bundle) override {
        journal_.calls += QStringLiteral("bundle:") + bundle.toLocalFile();
    }
    // Journals the drop before judging it, so refused drops are recorded too. The answer is true
    // only for text containing "://"; an item without text counts as empty and is refused.
    bool acceptDrop(const Pasteboard& pasteboard) override {
        journal_.calls += QStringLiteral("drop");
        // Takes what holds an address, as the queue window does.
        const PasteboardItem& item = pasteboard.items().first();
        return item.string(PasteboardType::utf8PlainText())
            .value_or(QString())
            .contains(QStringLiteral("://"));
    }
    void showMainWindow() override { journal_.calls += QStringLiteral("show"); }

private:
    Journal& journal_;
};

class FakeEnvironment : public LaunchEnvironment {
public:
    explicit FakeEnvironment(Journal& journal) : journal_(journal), window_(journal) {}
    void initializeLogging() override { journal_.calls += QStringLiteral("logging"); }
    // Returns the status that the test has set; anything but the default 0 stands for a failed
    // registration and has to be set before launching.
    int registerURLSchemeHandler() override {
        journal_.calls += QStringLiteral("scheme");
        return schemeStatus;
    }
    void ensureLatestVersion() override { journal_.calls += QStringLiteral("version"); }
    // The bookmark's bytes become part of the entry, so an empty bookmark is journaled as
    // "bookmark:" with nothing after it.
    void ensureAccessToBookmark(const QByteArray& bookmark) override {
        journal_.calls += QStringLiteral("bookmark:") + QString::fromUtf8(bookmark);
    }
    void applyApplicationMode() override { journal_.calls += QStringLiteral("mode"); }
    // Hands out a window that lives as long as the environment; the journal entry marks the moment
    // when the delegate asks for it.
    AddDestination& createMainWindow() override {
        journal_.calls += QStringLiteral("window");
        return window_;
    }
    void becomeServicesProvider() override { journal_.calls += QStringLiteral("services"); }
    void presentError(const Error& error) override {
        // Gives entries such as "error:1032:Unknown protocol...", so one comparison covers both
        // code and text.
        journal_.calls += QStringLiteral("error:%1:").arg(error.code()) + error.localizedDescription();
    }

    int schemeStatus = 0;

private:
    Journal& journal_;
    FakeWindow window_;
};

// The warnings logged while it lives.
class WarningCapture {
public:
    WarningCapture() {
        // The list is static and outlives each capture, so it is emptied here; otherwise a test
        // would see the warnings of an earlier one.
        captured().clear();
        // The two levels are combined as a bit mask, so information and debug messages do not
        // reach the list.
        log::installSink(&keep, static_cast<int>(log::Level::Error) | static_cast<int>(log::Level::Warning));
    }
    ~WarningCapture() { log::installSink(nullptr); }
    static QStringList warnings() {
        // Returns a copy made under the lock, so the caller can read it while further messages
        // come in.
        std::lock_guard lock(mutex());
        return captured();
    }

private:
    // The sink is a plain function without an object behind it, which is why the list and its
    // mutex are static. Errors are kept as well, with nothing to tell them from warnings, so a
    // check for an empty list rules out both.
    static void keep(log::Level, const char*, const char*, int, std::string&& text) {
        std::lock_guard lock(mutex());
        captured() += QString::fromStdString(text);
    }
    static QStringList& captured() {
        static QStringList list;
        return list;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
};

// Makes a pasteboard with exactly one item, which FakeWindow::acceptDrop() needs because it takes
// the first without looking.
Pasteboard textPasteboard(const QString& text) {
    PasteboardItem item;
    item.setString(PasteboardType::utf8PlainText(), text);
    return Pasteboard({item});
}

// Percent-encodes the whole JSON text, so that braces, quotes and slashes survive as part of the
// path: "{}" becomes "%7B%7D". The encoded bytes are plain ASCII, so reading them as Latin-1 loses
// nothing.
QString apiURL(const QByteArray& json) {
    return QStringLiteral("plovik://add/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(json)));
}

class AppDelegateTest : public testing::Test {
protected:
    test::TempDir dir;
    // The order of these members matters: each is built from ones declared above it, and
    // destruction runs the other way round, so the delegate goes before everything it refers to.
    UserDefaults defaults{dir.file(QStringLiteral("settings.conf"))};
    PKMetricsManager metrics{defaults};
    Journal journal;
    FakeEnvironment environment{journal};
    Plovik2AppDelegate delegate{environment, defaults, metrics};

    // Gives the entries from an index on; a test notes the journal's size after launching to leave
    // the launch calls out.
    QStringList callsFrom(qsizetype first) const { return journal.calls.mid(first); }
};

// Queues four adds of three kinds between the two launch steps and checks the complete journal, so
// a missing, extra or misplaced call fails.
TEST_F(AppDelegateTest, LaunchesInOrderAndCarriesOutTheAddsMadeBeforeTheWindowInTheirOrder) {
    defaults.setObject(SettingsKey::defaultDirectoryBookmark(), QByteArray("downloads"));
    WarningCapture capture;
    delegate.applicationWillFinishLaunching();
    delegate.getUrl(apiURL(R"({"urls":[{"href":"https://a.example/1"}]})"));
    delegate.openFile(QStringLiteral("/data/one.pkdownload"));
    // The trailing slash, as a folder's path may carry, is gone in the expected journal entry
    // below.
    delegate.openFile(QStringLiteral("/data/two.pkdownload/"));
    delegate.acceptDrop(textPasteboard(QStringLiteral("https://b.example/2")));
    // All four are still waiting, the drop included; nothing can have reached a window that does
    // not exist yet.
    EXPECT_EQ(delegate.pendingAddCount(), 4);
    EXPECT_FALSE(delegate.hasMainWindow());

    delegate.applicationDidFinishLaunching();

    // The registered empty SSH folder bookmark counts as data.
    EXPECT_THAT(journal.calls,
                ElementsAre("logging", "scheme", "version", "bookmark:downloads", "bookmark:", "mode",
                            "window", "show", "string:https://a.example/1\n", "bundle:/data/one.pkdownload",
                            "bundle:/data/two.pkdownload", "drop", "services"));
    EXPECT_EQ(delegate.pendingAddCount(), 0);
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::appLaunches()), 1);
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::browserExtAdds()), 1);
    // The queued drop is counted because the window took it: its text contains "://".
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::dragAndDrops()), 1);
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::warnings().join('\n').toStdString();
}

// Neither failure may stop the launch: the window still comes up and the services are still
// offered.
TEST_F(AppDelegateTest, RegistrationAndBookmarkFailuresAreWarningsAndLaunchingGoesOn) {
    // The folder bookmark is left unset as well, which brings the second expected warning.
    environment.schemeStatus = 2;
    WarningCapture capture;
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    EXPECT_THAT(WarningCapture::warnings(),
                ElementsAre("Cannot register handler", "Bookmark hasn't been set"));
    EXPECT_TRUE(delegate.hasMainWindow());
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("services")));
}

// Builds a new delegate for every round over the same settings and metrics, as successive runs of
// the program would. The fixture's own delegate is never launched here, so the count equals the
// round.
TEST_F(AppDelegateTest, EveryLaunchCountsOnce) {
    for (int launch = 1; launch <= 3; ++launch) {
        Plovik2AppDelegate again(environment, defaults, metrics);
        again.applicationWillFinishLaunching();
        again.applicationDidFinishLaunching();
        EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::appLaunches()), launch);
    }
}

// Sends one address per row after a complete launch and compares the last journal entry with the
// expected outcome.
TEST_F(AppDelegateTest, OnlyLowerCasePlovikAndSftpURLEventsAreTaken) {
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // Shared by the rows whose scheme is refused. The match is exact, so the upper-case forms of
    // the two accepted schemes land here too.
    const QString unknown =
        QStringLiteral("error:1032:Unknown protocol. This version of plovik might be out of date.");
    struct Row {
        QString url;
        QString outcome;
    };
    const Row rows[] = {
        {QStringLiteral("sftp://host/file"), QStringLiteral("string:sftp://host/file")},
        {QStringLiteral("SFTP://host/file"), unknown},
        {QStringLiteral("https://host/file"), unknown},
        {QStringLiteral("ftp://host/file"), unknown},
        {QStringLiteral("gopher://x"), unknown},
        {QStringLiteral("PLOVIK://add/%7B%7D"), unknown},
        {QStringLiteral("plovik://add/{\"urls\":[{\"href\":\"https://x/y\"}]}"),
         QStringLiteral("error:1032:Unrecognized API format. This version of plovik might be out of date.")},
    };
    // The last row has the right scheme but carries its JSON without percent-encoding. It fails
    // with the same code, 1032, but with the text about the API format.
    for (const Row& row : rows) {
        const qsizetype before = journal.calls.size();
        delegate.getUrl(row.url);
        EXPECT_EQ(journal.calls.last(), row.outcome) << row.url.toStdString();
        // At most one other call, such as showing the window, may come before the outcome.
        EXPECT_LE(journal.calls.size() - before, 2) << row.url.toStdString();
    }
}

// Checks the text built from add calls: every href that is a string gets a line with its own line
// break, and the order is kept.
TEST_F(AppDelegateTest, AnAddCallPutsEachHrefOnALineOfItsOwnAndSkipsStrangeEntries) {
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // Leaves the launch entries out of the comparison below.
    const qsizetype start = journal.calls.size();
    delegate.getUrl(apiURL(R"({"urls":[{"href":"https://a/1"},{"href":"ftp://b/2"}]})"));
    // A number as href and an entry that is no object are passed over without an error, and the
    // good entry after them still arrives.
    delegate.getUrl(apiURL(R"({"urls":[{"href":5},"text",{"href":"https://c/3"}]})"));
    // Without any JSON the call is no error: the window is shown and receives an empty text.
    delegate.getUrl(QStringLiteral("plovik://add"));
    EXPECT_THAT(callsFrom(start), ElementsAre("show", "string:https://a/1\nftp://b/2\n", "show",
                                              "string:https://c/3\n", "show", "string:"));
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::browserExtAdds()), 3);
}

// With the window there, a drop is passed on at once and the caller gets the window's own answer.
// The refused drop leaves the count at 0, the accepted one raises it to 1, and neither is queued.
TEST_F(AppDelegateTest, DropsOnceTheWindowExistsAnswerAndCountOnlyWhenTaken) {
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.acceptDrop(textPasteboard(QStringLiteral("no address here"))));
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::dragAndDrops()), 0);
    EXPECT_TRUE(delegate.acceptDrop(textPasteboard(QStringLiteral("https://host/file"))));
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::dragAndDrops()), 1);
    EXPECT_EQ(delegate.pendingAddCount(), 0);
}

// The window's answer cannot be known yet, so the caller is told true. The window refuses the drop
// when it is carried out, so it is not counted; the "drop" entry shows that it was delivered and
// not lost.
TEST_F(AppDelegateTest, ADropBeforeTheWindowAnswersTrueAndCountsOnlyIfTakenLater) {
    delegate.applicationWillFinishLaunching();
    EXPECT_TRUE(delegate.acceptDrop(textPasteboard(QStringLiteral("no address here"))));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::dragAndDrops()), 0);
    EXPECT_TRUE(journal.calls.contains(QStringLiteral("drop")));
}

// Nothing is stored beforehand, so the values read after launching are the registered ones.
TEST_F(AppDelegateTest, AnEmptyDefaultsDatabaseReadsTheRegisteredValues) {
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(defaults.integer(SettingsKey::defaultConcurrency()), 1);
    EXPECT_EQ(defaults.integer(SettingsKey::defaultThreading()), 10);
    EXPECT_EQ(defaults.integer(SettingsKey::minimumChunkSize()), 1024);
    EXPECT_EQ(defaults.string(SettingsKey::applicationMode()), QStringLiteral("Dock and Menu Bar"));
    // Tells a value that is present but empty from one that is absent: the SSH bookmark is
    // registered as empty data, while the default folder's bookmark has no value at all.
    EXPECT_TRUE(defaults.object(SettingsKey::sshDirectoryBookmark()).isValid());
    EXPECT_TRUE(defaults.data(SettingsKey::sshDirectoryBookmark()).isEmpty());
    EXPECT_FALSE(defaults.object(SettingsKey::defaultDirectoryBookmark()).isValid());
}

} // namespace
} // namespace plovik
