/*
 * Drives a real preferences window with key presses and mouse clicks and checks what ends up in
 * the settings; other tests write settings from outside and check that its fields follow. Each
 * test has a settings store of its own, on a file in a temporary folder, with the application's
 * defaults registered on it, and window and test meet in that store. The window must be exposed,
 * with the control's pane in front, before input is sent. Alerts and file panels open without
 * blocking, so the tests wait for them in the event loop.
 */
#include "app/preferences/PreferencesWindow.h"

#include "app/preferences/AdvancedPreferencesPane.h"
#include "app/preferences/GeneralPreferencesPane.h"
#include "app/preferences/PreferencesFolderField.h"
#include "platform/ApplicationDefaults.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>

namespace plovik {
namespace {

using namespace SettingsKey;

class PreferencesWindowTest : public testing::Test {
protected:
    PreferencesWindowTest() : defaults(dir.file(QStringLiteral("settings.conf"))) {
        // Registered values are a fallback: reads return them when nothing is stored, but
        // hasStoredValue does not count them, and the tests rely on that difference.
        ApplicationDefaults::registerIn(defaults);
    }

    std::unique_ptr<PreferencesWindow> openWindow() {
        auto opened = std::make_unique<PreferencesWindow>(defaults);
        opened->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
        return opened;
    }

    // The control named name, on its pane brought to the front.
    template <typename Control> Control* control(PreferencesWindow& shown, const QString& name) {
        auto* found = shown.findChild<Control*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        if (found)
            shown.selectPane(shown.advancedPane()->isAncestorOf(found)
                                 ? AdvancedPreferencesPane::identifier()
                                 : GeneralPreferencesPane::identifier());
        return found;
    }

    // The window-modal panel of type T the window has opened, once it is up.
    template <typename T> T* openedPanel(PreferencesWindow& shown) {
        // Looks again while the event loop runs and takes the last match, the child added most
        // recently. If there is still no such panel when the wait ends, the result is null.
        T* panel = nullptr;
        test::spinUntil([&] {
            const auto panels = shown.findChildren<T*>();
            panel = panels.isEmpty() ? nullptr : panels.constLast();
            return panel && panel->isVisible();
        });
        return panel;
    }

    QString makeFolder(const QString& name) {
        const QString path = dir.file(name);
        QDir().mkpath(path);
        return path;
    }

    // Must stay before defaults: members are built in the order they are declared, and the path of
    // the settings file is taken from dir. In the reverse order of destruction the store goes
    // before its folder.
    test::TempDir dir;
    UserDefaults defaults;
};

TEST_F(PreferencesWindowTest, EachFieldWritesItsSetting) {
    auto shown = openWindow();
    auto typeInto = [](QWidget* field, const QString& text) {
        field->setFocus();
        // Ctrl+A selects the old text so that the first key replaces it: the concurrency starts at
        // 1, and a typed 4 would otherwise join that digit. Return then ends the edit.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    auto click = [](QWidget* box) {
        // A check box reacts to its indicator and label only, not to the empty space a layout may
        // give it, so the click goes 8 pixels from the left edge, half way down.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    struct Case {
        const char* control;
        std::function<void(PreferencesWindow&)> input;
        QString key;
        QVariant expected;
    };
    const Case cases[] = {
        {"concurrency", [&](PreferencesWindow& w) { typeInto(control<QSpinBox>(w, "concurrency"), "4"); },
         defaultConcurrency(), 4},
        {"threading", [&](PreferencesWindow& w) { typeInto(control<QSpinBox>(w, "threading"), "6"); },
         defaultThreading(), 6},
        {"applicationMode",
         [&](PreferencesWindow& w) {
             QComboBox* mode = control<QComboBox>(w, "applicationMode");
             mode->setFocus();
             // One step down from the registered "Dock and Menu Bar" selects "Dock Only".
             QTest::keyClick(mode, Qt::Key_Down);
         },
         applicationMode(), QStringLiteral("Dock Only")},
        {"autoStartAfterAdd",
         [&](PreferencesWindow& w) { click(control<QCheckBox>(w, "autoStartAfterAdd")); },
         autoStartAfterAdd(), true},
        {"skipAddSheet", [&](PreferencesWindow& w) { click(control<QCheckBox>(w, "skipAddSheet")); },
         skipAddSheetForNewDownloads(), true},
        {"autoQuit", [&](PreferencesWindow& w) { click(control<QCheckBox>(w, "autoQuit")); },
         autoQuitWhenTransfersComplete(), true},
        {"userAgent",
         [&](PreferencesWindow& w) { typeInto(control<QLineEdit>(w, "userAgent"), "Agent/2.0"); },
         customUserAgent(), QStringLiteral("Agent/2.0")},
        {"debugMode", [&](PreferencesWindow& w) { click(control<QCheckBox>(w, "debugMode")); },
         debugModeEnabled(), true},
        {"overallRateLimit",
         [&](PreferencesWindow& w) { typeInto(control<QSpinBox>(w, "overallRateLimit"), "20480"); },
         overallDownloadRateLimit(), 20480},
        {"downloadRateLimit",
         [&](PreferencesWindow& w) { typeInto(control<QSpinBox>(w, "downloadRateLimit"), "512"); },
         downloadRateLimit(), 512},
    };
    for (const char* limit : {"overallRateLimit", "downloadRateLimit"})
        EXPECT_EQ(control<QSpinBox>(*shown, limit)->text(), "No limit") << limit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Reading a key gives the registered value when none is stored, so this first shows that
        // the value found afterwards comes from the input.
        EXPECT_FALSE(defaults.hasStoredValue(c.key));
        c.input(*shown);
        EXPECT_EQ(defaults.object(c.key), c.expected);
    }
}

TEST_F(PreferencesWindowTest, ResetAsksFirstAndThenRemovesEverySetting) {
    defaults.setObject(defaultConcurrency(), 5);
    defaults.setObject(metrics(), QVariantMap{{QStringLiteral("Launches"), 3}});
    defaults.setObject(applicationMode(), QStringLiteral("Menu Bar Only"));
    defaults.setObject(savedQueueSession(), QByteArray("queue"));
    defaults.setObject(sshDirectoryBookmark(),
                       Bookmark::bookmarkData(QUrl::fromLocalFile(makeFolder(".ssh"))));
    // Puts the values into the file before the reset; otherwise their absence from it at the end
    // would prove nothing.
    defaults.synchronize();
    auto shown = openWindow();
    QPushButton* reset = control<QPushButton>(*shown, "resetSettings");
    // Opens the alert with a click, checks it and presses the button with the given label. A
    // failed ASSERT leaves just this lambda, and the test runs on after it.
    auto answerAlert = [&](const QString& button) {
        QTest::mouseClick(reset, Qt::LeftButton);
        QMessageBox* alert = openedPanel<QMessageBox>(*shown);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        EXPECT_EQ(alert->text(), "Reset Settings?");
        EXPECT_EQ(alert->informativeText(), "All custom settings including metrics will be lost.");
        EXPECT_EQ(alert->defaultButton()->text(), "Reset");
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* candidate : alert->buttons())
            chosen = candidate->text() == button ? candidate : chosen;
        ASSERT_NE(chosen, nullptr) << button.toStdString();
        QTest::mouseClick(chosen, Qt::LeftButton);
        // The next round looks for an alert among the window's children again, so the answered one
        // has to be gone first.
        test::spinUntil([&] { return shown->findChildren<QMessageBox*>().isEmpty(); });
    };

    answerAlert(QStringLiteral("Cancel"));
    EXPECT_EQ(defaults.integer(defaultConcurrency()), 5);
    EXPECT_EQ(defaults.dictionary(metrics()).value(QStringLiteral("Launches")), 3);
    EXPECT_TRUE(defaults.hasStoredValue(sshDirectoryBookmark()));

    answerAlert(QStringLiteral("Reset"));
    for (const QString& key :
         {defaultConcurrency(), metrics(), applicationMode(), savedQueueSession(), sshDirectoryBookmark()})
        EXPECT_FALSE(defaults.hasStoredValue(key)) << key.toStdString();
    // With nothing stored, reads fall back: the concurrency goes from 5 to the registered 1, and
    // the metrics, which held Launches, come back empty.
    EXPECT_EQ(defaults.integer(defaultConcurrency()), 1);
    EXPECT_TRUE(defaults.dictionary(metrics()).isEmpty());
    // The controls show the registered values at once, and the file holds nothing any more.
    EXPECT_EQ(shown->findChild<QSpinBox*>("concurrency")->value(), 1);
    EXPECT_EQ(shown->findChild<QComboBox*>("applicationMode")->currentData(), "Dock and Menu Bar");
    EXPECT_EQ(shown->advancedPane()->sshFolderField()->text(), "Path not set. Click to set.");
    // A second store on the same path sees what reached the file, not what the first one holds in
    // memory.
    UserDefaults reread(defaults.filePath());
    EXPECT_FALSE(reread.hasStoredValue(defaultConcurrency()));
    EXPECT_FALSE(reread.hasStoredValue(metrics()));
}

TEST_F(PreferencesWindowTest, FolderFieldsShowTheirBookmarks) {
    const QString folder = makeFolder(QStringLiteral("chosen"));
    const QString gone = makeFolder(QStringLiteral("gone"));
    // The bookmark is taken while the folder exists and the folder is removed afterwards; that
    // gives well-formed data whose target is gone, unlike the junk bytes below.
    const QByteArray goneBookmark = Bookmark::bookmarkData(QUrl::fromLocalFile(gone));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    auto shown = openWindow();
    PreferencesFolderField* downloads = shown->generalPane()->folderField();
    PreferencesFolderField* ssh = shown->advancedPane()->sshFolderField();

    // As registered: no download-folder bookmark at all, an empty SSH one.
    EXPECT_EQ(downloads->text(), "");
    // With no bookmark the download field keeps its text empty and names the default folder in the
    // placeholder, while the SSH field puts its hint into the text.
    EXPECT_EQ(downloads->placeholderText(), ApplicationDefaults::downloadFolder());
    EXPECT_EQ(ssh->text(), "Path not set. Click to set.");

    struct Case {
        const char* what;
        QVariant bookmark;
        QString text;
    };
    // Both fields must read alike for the same bookmark. Empty data is not the same as no
    // bookmark: the download field, blank at first, shows "Path not set" once an empty value is
    // stored.
    const Case cases[] = {
        {"a folder", Bookmark::bookmarkData(QUrl::fromLocalFile(folder)), folder},
        {"a removed folder", goneBookmark, "Error retrieving path. Click to set."},
        {"data that is no bookmark", QByteArray("not a bookmark"), "Error retrieving path. Click to set."},
        {"empty data", QByteArray(), "Path not set. Click to set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setObject(defaultDirectoryBookmark(), c.bookmark);
        defaults.setObject(sshDirectoryBookmark(), c.bookmark);
        EXPECT_EQ(downloads->text(), c.text);
        EXPECT_EQ(ssh->text(), c.text);
    }
}

TEST_F(PreferencesWindowTest, ClickingAFolderFieldChoosesTheFolder) {
    const QString keys = makeFolder(QStringLiteral(".ssh"));
    const QString downloads = makeFolder(QStringLiteral("Incoming"));
    auto shown = openWindow();
    // Plays one visit to the file panel; an empty path means that the panel is cancelled.
    auto choose = [&](PreferencesFolderField* field, const QString& title, const QString& path) {
        shown->selectPane(field == shown->generalPane()->folderField()
                              ? GeneralPreferencesPane::identifier()
                              : AdvancedPreferencesPane::identifier());
        QTest::mouseClick(field, Qt::LeftButton);
        QFileDialog* panel = openedPanel<QFileDialog>(*shown);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), title);
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        if (path.isEmpty()) {
            panel->reject();
        } else {
            // The folder is picked from its parent: for a path ending in /Incoming, the panel goes
            // to the folder that holds Incoming and selects it there.
            panel->setDirectory(QFileInfo(path).absolutePath());
            panel->selectFile(path);
            // QFileDialog declares accept as protected, so the call goes through QDialog, where it
            // is public; being virtual, it still runs the file dialog's own version.
            static_cast<QDialog*>(panel)->accept(); // as the Choose button does
        }
        test::spinUntil([&] { return shown->findChildren<QFileDialog*>().isEmpty(); });
    };

    // Cancelling changes nothing.
    choose(shown->advancedPane()->sshFolderField(), "Select .ssh Folder", QString());
    choose(shown->generalPane()->folderField(), "Pick a Directory", QString());
    EXPECT_FALSE(defaults.hasStoredValue(sshDirectoryBookmark()));
    EXPECT_FALSE(defaults.hasStoredValue(defaultDirectoryBookmark()));
    EXPECT_FALSE(defaults.hasStoredValue(defaultDirectory()));

    choose(shown->advancedPane()->sshFolderField(), "Select .ssh Folder", keys);
    EXPECT_EQ(Bookmark::resolveData(defaults.data(sshDirectoryBookmark()))->toLocalFile(), keys);
    EXPECT_EQ(shown->advancedPane()->sshFolderField()->text(), keys);

    choose(shown->generalPane()->folderField(), "Pick a Directory", downloads);
    // The download folder lives under two keys, the plain path and the bookmark, and one choice
    // must write both.
    EXPECT_EQ(defaults.string(defaultDirectory()), downloads);
    EXPECT_EQ(Bookmark::resolveData(defaults.data(defaultDirectoryBookmark()))->toLocalFile(), downloads);
    EXPECT_EQ(shown->generalPane()->folderField()->text(), downloads);
}

TEST_F(PreferencesWindowTest, AFolderWithoutBookmarkIsReportedAndNotStored) {
    auto shown = openWindow();
    const QString missing = dir.file(QStringLiteral("missing"));
    // The store method is called directly with a path that was never created; no bookmark can be
    // made of it, and the user is told.
    shown->advancedPane()->storeSSHFolder(missing);
    QMessageBox* alert = openedPanel<QMessageBox>(*shown);
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->text().isEmpty());
    alert->accept();
    shown->generalPane()->storeDownloadFolder(missing);
    EXPECT_FALSE(defaults.hasStoredValue(sshDirectoryBookmark()));
    // Neither key of the download folder may be written when the bookmark fails, or path and
    // bookmark would disagree.
    EXPECT_FALSE(defaults.hasStoredValue(defaultDirectoryBookmark()));
    EXPECT_FALSE(defaults.hasStoredValue(defaultDirectory()));
}

TEST_F(PreferencesWindowTest, KeepsItsSizePositionAndLastPane) {
    {
        auto shown = openWindow();
        EXPECT_EQ(shown->windowTitle(), "Plovik Preferences");
        EXPECT_EQ(shown->selectedPane(), GeneralPreferencesPane::identifier());
        auto* toolbar = shown->findChild<QToolBar*>();
        // The toolbar actions carry the pane identifiers as object names, and the click below goes
        // to the button the toolbar made for the action.
        QAction* advanced = shown->findChild<QAction*>(AdvancedPreferencesPane::identifier());
        ASSERT_TRUE(toolbar && advanced);
        QTest::mouseClick(toolbar->widgetForAction(advanced), Qt::LeftButton);
        EXPECT_EQ(shown->selectedPane(), AdvancedPreferencesPane::identifier());
        shown->setGeometry(140, 120, 610, 420);
        // Escape closes the window and the end of the block destroys it, so the one opened next
        // has to find pane, size and position in what outlived it.
        QTest::keyClick(shown.get(), Qt::Key_Escape);
        EXPECT_FALSE(shown->isVisible());
    }
    auto reopened = openWindow();
    EXPECT_EQ(reopened->selectedPane(), AdvancedPreferencesPane::identifier());
    EXPECT_TRUE(reopened->advancedPane()->isVisible());
    EXPECT_EQ(reopened->size(), QSize(610, 420));
    EXPECT_EQ(reopened->geometry().topLeft(), QPoint(140, 120));
}

} // namespace
} // namespace plovik
