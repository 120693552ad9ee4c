// Both preferences panes as a user sees them on an X display, written to build/screens/.

#include "app/preferences/AdvancedPreferencesPane.h"
#include "app/preferences/GeneralPreferencesPane.h"
#include "app/preferences/PreferencesWindow.h"
#include "platform/ApplicationDefaults.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace plovik {
namespace {

// Without PLOVIK_SCREENS_DIR the folder depends on where the test is started: run from build, it
// is build/screens.
QString screensFolder() {
    const QString folder =
        qEnvironmentVariable("PLOVIK_SCREENS_DIR", QDir::currentPath() + QStringLiteral("/screens"));
    // Saving a pixmap makes no folders, so the folder has to exist before the first save.
    QDir().mkpath(folder);
    return folder;
}

// What the X server shows of the window.
QPixmap shot(QWidget& window) {
    // Layout and painting happen in the event loop, and the grab copies just the pixels already
    // drawn; without this wait a pane switched to a moment ago could still show its predecessor.
    test::spinFor(std::chrono::milliseconds(200));
    return window.screen()->grabWindow(window.winId());
}

TEST(PreferencesScreenshot, BothPanes) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test::TempDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("settings.conf")));
    ApplicationDefaults::registerIn(defaults);
    const QString downloads = dir.file(QStringLiteral("Downloads"));
    QDir().mkpath(downloads);
    // The folder is stored as path and as bookmark before the window is built, so the general pane
    // has a chosen folder to show.
    defaults.setObject(SettingsKey::defaultDirectory(), downloads);
    defaults.setObject(SettingsKey::defaultDirectoryBookmark(),
                       Bookmark::bookmarkData(QUrl::fromLocalFile(downloads)));

    PreferencesWindow window(defaults);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString folder = screensFolder();
    const QPixmap general = shot(window);
    ASSERT_FALSE(general.isNull());
    ASSERT_TRUE(general.save(folder + QStringLiteral("/preferences-general.png")));

    window.selectPane(AdvancedPreferencesPane::identifier());
    const QPixmap advanced = shot(window);
    ASSERT_TRUE(advanced.save(folder + QStringLiteral("/preferences-advanced.png")));
    // Equal pictures would mean that the switch of panes never reached the screen.
    EXPECT_NE(general.toImage(), advanced.toImage());
}

} // namespace
} // namespace plovik
