/*
 * Drives the log window through its real buttons and checks what it asks of the desktop. The
 * fixture replaces opening URLs, revealing files and presenting errors with lambdas that append to
 * vectors, so a test clicks a button and then reads those vectors. Settings and log files live in
 * a temporary folder, which lets a test begin with or without logs.
 */
#include "app/logwindow/LoggingWindowController.h"
#include "common/Error.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/ShellDefaults.h"
#include "shell/logging/LogFileManager.h"
#include "tests/support/TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <gmock/gmock.h>
#include <unistd.h>

namespace plovik {
namespace {

using namespace std::chrono_literals;

class LoggingWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Registered defaults supply the support address that the mail test reads back. Debug mode
        // is then stored as on, so the test that disables it sees a real change.
        ShellDefaults::registerDefaults(defaults);
        defaults.setObject(SettingsKey::debugModeEnabled(), true);
    }

    std::unique_ptr<LoggingWindowController> makeWindow() {
        LoggingWindowController::Desktop desktop;
        // The return value tells the window whether a mail program took the link. It is read
        // through this at the time of the click, so a test may set mailProgramAnswers before or
        // after making the window.
        desktop.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return mailProgramAnswers;
        };
        desktop.revealFiles = [this](const QList<QUrl>& shown) { revealed.push_back(shown); };
        desktop.presentError = [this](const Error& error) {
            presented.push_back(error.localizedDescription());
        };
        auto window = std::make_unique<LoggingWindowController>(files, defaults, desktop);
        window->show();
        return window;
    }

    void click(LoggingWindowController& window, const char* button) {
        // Buttons are looked up by object name, not by their caption. The assertion leaves this
        // helper when nothing matches, so no null button is clicked, but the calling test goes on.
        QPushButton* target = window.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(target, nullptr) << button;
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Must stay the first member: the initialisers of defaults and files build their paths from
    // it, and being destroyed last it outlives them both.
    test::TempDir dir;
    UserDefaults defaults{dir.file(QStringLiteral("settings.conf"))};
    std::shared_ptr<LogFileManager> files = std::make_shared<LogFileManager>(
        dir.file(QStringLiteral("Logs")).toStdString(), "com.orrinlab.Plovik");
    bool mailProgramAnswers = true;
    std::vector<QUrl> opened;
    std::vector<QList<QUrl>> revealed;
    std::vector<QString> presented;
};

TEST_F(LoggingWindowTest, ShowsTheNewestLogAndRevealsItForTheMail) {
    ASSERT_TRUE(files->createLogsDirectory());
    const auto now = std::chrono::system_clock::now();
    // Creating a log file returns an open descriptor, closed at once because just the path matters
    // here. The two times are two hours apart, so which file is newest is not in doubt.
    std::filesystem::path older, newer;
    ::close(files->createNewLogFile(now - 2h, &older));
    ::close(files->createNewLogFile(now, &newer));
    const QString newest = QString::fromStdString(newer.string());

    auto window = makeWindow();
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("logPathTextField"))->text(), newest);

    click(*window, "viewLogs");
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], QList<QUrl>{QUrl::fromLocalFile(newest)});

    click(*window, "emailLogs");
    ASSERT_EQ(opened.size(), 1u);
    const QUrl mail = opened[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), defaults.string(ShellDefaults::supportEmailAddressKey()));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Debug Logs to Developer"));
    EXPECT_THAT(
        query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toStdString(),
        testing::StartsWith("Sending email to " + mail.path().toStdString() + " and attached Debug Logs"));
    // One reveal came from viewLogs and the second from emailLogs.
    EXPECT_EQ(revealed.size(), 2u) << "the log is revealed beside the new message";
    EXPECT_TRUE(presented.empty());
}

TEST_F(LoggingWindowTest, OpensBeforeTheFirstLogFileAndReportsAMissingMailProgram) {
    mailProgramAnswers = false;
    auto window = makeWindow();
    // With no log file created, the window falls back to showing the folder itself.
    EXPECT_EQ(window->shownPath(), dir.file(QStringLiteral("Logs")));
    click(*window, "emailLogs");
    EXPECT_EQ(presented.size(), 1u);
    click(*window, "viewLogs");
    EXPECT_TRUE(revealed.empty()) << "there is no file to reveal yet";
}

TEST_F(LoggingWindowTest, DisablingDebugModeIsStoredForTheNextLaunch) {
    auto window = makeWindow();
    click(*window, "disableDebugMode");
    // A second object on the same file sees what was written to disk, not what the window holds in
    // memory. Checking for a stored value first tells a stored false from a key that is absent.
    UserDefaults reread(dir.file(QStringLiteral("settings.conf")));
    EXPECT_TRUE(reread.hasStoredValue(SettingsKey::debugModeEnabled()));
    EXPECT_FALSE(reread.boolean(SettingsKey::debugModeEnabled()));
}

} // namespace
} // namespace plovik
