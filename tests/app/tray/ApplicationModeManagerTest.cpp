/*
 * Checks how the stored application mode turns into requests for a tray icon and a place in the
 * taskbar, and how tray clicks and drops are handled. The manager is real; the desktop and the
 * main window are played by two recorders that write requests into one journal, where the dock
 * icon notifications go as well, so a single list shows the order across all of them. The mode is
 * not applied before applicationDidFinishLaunching; from then on each write of it is acted upon.
 */
#include "app/tray/ApplicationModeManager.h"

#include "app/tray/ApplicationModeManagerDelegate.h"
#include "app/tray/ApplicationPresence.h"
#include "platform/ApplicationDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"
#include "window/DockHidingMixinWindowController.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace plovik {
namespace {

// Writes down what the manager asks of the desktop, in one journal with the notifications, so
// that their order can be checked. looksBeforeHidden makes the taskbar lag behind for a few looks.
class RecordingPresence : public ApplicationPresence {
public:
    explicit RecordingPresence(QStringList& journal) : journal_(journal) {}

    bool trayAvailable = true;
    // Mutable because windowsInTaskbar, a const query, counts it down.
    mutable int looksBeforeHidden = 0;
    bool tray = false;
    bool inTaskbar = true;
    std::function<void()> click;

    bool isTrayAvailable() const override { return trayAvailable; }
    bool hasTrayIcon() const override { return tray; }
    void showTrayIcon() override {
        journal_ << QStringLiteral("show tray");
        tray = true;
    }
    void removeTrayIcon() override {
        journal_ << QStringLiteral("remove tray");
        tray = false;
    }
    void setTrayClickHandler(std::function<void()> handler) override { click = std::move(handler); }
    void popUpTrayMenu() override { journal_ << QStringLiteral("menu"); }
    void setWindowsInTaskbar(bool value) override {
        journal_ << (value ? QStringLiteral("into taskbar") : QStringLiteral("out of taskbar"));
        inTaskbar = value;
    }
    bool windowsInTaskbar() const override {
        // Once the windows are told to leave, the next looks still see them there: with 3, three
        // calls answer true and the fourth false. Looks made while they belong in the taskbar use
        // up nothing.
        if (!inTaskbar && looksBeforeHidden > 0) {
            --looksBeforeHidden;
            return true;
        }
        return inTaskbar;
    }

private:
    QStringList& journal_;
};

class RecordingDelegate : public ApplicationModeManagerDelegate {
public:
    explicit RecordingDelegate(QStringList& journal) : journal_(journal) {}

    bool windowIsKey = false;
    bool takesDrops = true;

    void showMainWindow() override {
        journal_ << QStringLiteral("show window");
        // Lets the next click find the window in front, as it would be after a real show.
        windowIsKey = true;
    }
    bool mainWindowIsKey() const override { return windowIsKey; }
    bool acceptDrop(const Pasteboard& pasteboard) override {
        journal_ << QStringLiteral("drop of %1 items").arg(pasteboard.items().size());
        return takesDrops;
    }

private:
    QStringList& journal_;
};

class ApplicationModeManagerTest : public testing::Test {
protected:
    ApplicationModeManagerTest() : defaults(dir.file(QStringLiteral("settings.conf"))) {
        ApplicationDefaults::registerIn(defaults);
        for (const QString& name : {DockHidingMixinWindowController::willHideDockIconNotification(),
                                    DockHidingMixinWindowController::didHideDockIconNotification()}) {
            // Both notifications land in the journal under their own names. The center is shared
            // by the whole process and the lambda holds this, which is why the destructor has to
            // remove the observers.
            tokens.push_back(NotificationCenter::shared().addObserver(
                name, [this](const Notification& notification) { journal << notification.name; }));
        }
    }
    ~ApplicationModeManagerTest() override {
        for (NotificationCenter::Token token : tokens)
            NotificationCenter::shared().removeObserver(token);
    }

    void setMode(const QString& mode) { defaults.setObject(SettingsKey::applicationMode(), mode); }
    QStringList takeJournal() { return std::exchange(journal, {}); }

    test::TempDir dir;
    UserDefaults defaults;
    // Has to come before presence and delegate, which keep references to it; manager in turn needs
    // those two. All are built before the constructor's body registers the defaults.
    QStringList journal;
    RecordingPresence presence{journal};
    RecordingDelegate delegate{journal};
    ApplicationModeManager manager{defaults, presence, delegate};
    std::vector<NotificationCenter::Token> tokens;
};

const QString kWillHide = DockHidingMixinWindowController::willHideDockIconNotification();
const QString kDidHide = DockHidingMixinWindowController::didHideDockIconNotification();

TEST_F(ApplicationModeManagerTest, EachModeSetsTrayAndTaskbarAtLaunch) {
    struct Case {
        QVariant mode;
        bool tray;
        bool inTaskbar;
    };
    const Case cases[] = {
        {QVariant(), true, true}, // the registered "Dock and Menu Bar"
        {QStringLiteral("Dock and Menu Bar"), true, true},
        {QStringLiteral("Dock Only"), false, true},
        {QStringLiteral("Menu Bar Only"), true, false},
        {QStringLiteral("Taskbar"), true, true},
        {QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toString().toStdString());
        defaults.setObject(SettingsKey::applicationMode(), c.mode);
        // After the first launch the write above already moves tray and taskbar, so the starting
        // state is set after it, and the launch alone has to bring about the expected result.
        // Unknown and empty modes give the same as "Dock and Menu Bar".
        presence.tray = false;
        presence.inTaskbar = true;
        manager.applicationDidFinishLaunching();
        EXPECT_EQ(presence.tray, c.tray);
        EXPECT_EQ(presence.inTaskbar, c.inTaskbar);
    }
}

TEST_F(ApplicationModeManagerTest, FollowsEveryWriteOfTheSetting) {
    manager.applicationDidFinishLaunching();
    EXPECT_EQ(takeJournal(), QStringList({"show tray", "into taskbar"}));

    setMode(QStringLiteral("Dock Only"));
    EXPECT_EQ(takeJournal(), QStringList({"remove tray", "into taskbar"}));
    setMode(QStringLiteral("Dock and Menu Bar"));
    EXPECT_EQ(takeJournal(), QStringList({"show tray", "into taskbar"}));

    // Leaving the taskbar is announced before and after; writing the same mode again announces
    // it again, but a tray icon that exists is not made twice.
    setMode(QStringLiteral("Menu Bar Only"));
    EXPECT_EQ(takeJournal(), QStringList({kWillHide, "out of taskbar", kDidHide}));
    setMode(QStringLiteral("Menu Bar Only"));
    EXPECT_EQ(takeJournal(), QStringList({kWillHide, "out of taskbar", kDidHide}));

    // A reset removes the stored mode: the registered one applies again.
    defaults.removeAll();
    // The tray icon is still there from "Menu Bar Only", so just the taskbar is asked for.
    EXPECT_EQ(takeJournal(), QStringList({"into taskbar"}));

    defaults.setObject(SettingsKey::defaultConcurrency(), 3);
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(ApplicationModeManagerTest, DidHideWaitsUntilTheWindowsHaveLeftTheTaskbar) {
    manager.applicationDidFinishLaunching();
    takeJournal();
    // The first look comes back true, so the second announcement cannot be made within the write
    // and has to follow from the event loop.
    presence.looksBeforeHidden = 3;
    setMode(QStringLiteral("Menu Bar Only"));
    EXPECT_EQ(takeJournal(), QStringList({kWillHide, "out of taskbar"}));
    ASSERT_TRUE(test::spinUntil([&] { return !journal.isEmpty(); }));
    EXPECT_EQ(takeJournal(), QStringList({kDidHide}));
    // Time for a repeated announcement to show up: there must be just one.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(journal.isEmpty()) << journal.join(", ").toStdString();
}

TEST_F(ApplicationModeManagerTest, WithoutATrayTheWindowsStayInTheTaskbar) {
    presence.trayAvailable = false;
    setMode(QStringLiteral("Menu Bar Only"));
    manager.applicationDidFinishLaunching();
    // The mode was stored before the launch and had no effect until then. The tray icon is asked
    // for even without a tray; what gives way is leaving the taskbar, or the windows could not be
    // reached.
    EXPECT_EQ(takeJournal(), QStringList({"show tray", "into taskbar"}));
    EXPECT_TRUE(presence.inTaskbar);
}

TEST_F(ApplicationModeManagerTest, AClickShowsTheWindowThenOpensTheMenu) {
    manager.applicationDidFinishLaunching();
    takeJournal();
    ASSERT_TRUE(presence.click);
    presence.click();
    EXPECT_EQ(takeJournal(), QStringList({"show window"}));
    // showMainWindow has made the window key, and a click on a key window opens the menu.
    presence.click();
    EXPECT_EQ(takeJournal(), QStringList({"menu"}));
}

TEST_F(ApplicationModeManagerTest, ADropShowsTheWindowWhetherTakenOrNot) {
    Pasteboard pasteboard;
    pasteboard.addItem(PasteboardItem());
    for (bool takes : {true, false}) {
        delegate.takesDrops = takes;
        delegate.windowIsKey = false;
        // The drop is offered first and its answer handed back; the window comes up either way,
        // and no launch is needed for it.
        EXPECT_EQ(manager.performDrop(pasteboard), takes);
        EXPECT_EQ(takeJournal(), QStringList({"drop of 1 items", "show window"}));
    }
}

} // namespace
} // namespace plovik
