/*
 * Checks which queue commands are enabled and which downloads they act on, first as bare rules and
 * then in the shown window. The first test hands records and a window state straight to
 * QueueCommandRules::of and opens no window. The others open the fixture's window, change records,
 * the selection, the focus or the clipboard, and read back the actions, target rows and row names.
 * Where records change or a menu closes, settle() comes before the result is read.
 */
#include "app/queue/DownloadListModel.h"
#include "app/queue/QueueCommandRules.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace plovik {
namespace {

using test::WindowFixture;

class QueueCommandsTest : public WindowFixture {};

// Which commands the target downloads enable.
TEST_F(QueueCommandsTest, CommandsAreEnabledByTheTargetDownloads) {
    // The window state is given apart from the download states, so a row can pair a failed
    // download with a running window. Empty states mean no target. The six flags are filled by
    // position, so their order must match the rows below.
    struct Case {
        const char* name;
        std::vector<int> states;
        bool controllable;
        int windowState;
        bool pause, resume, reload, rename, remove, startStop;
    };
    // One fitting target is enough: a finished download alone enables only remove, but with a
    // running one beside it pause, reload, rename and startStop are enabled too. In these rows
    // startStop is false exactly where the window state is QW_IDLE.
    const Case cases[] = {
        {"no target", {}, true, QW_IDLE, false, false, false, false, false, false},
        {"a running download", {RF_RUNNING}, true, QW_RUNNING, true, false, true, true, true, true},
        {"a paused download", {RF_PAUSED}, true, QW_PAUSED, false, true, true, true, true, true},
        {"a ready download", {RF_READY}, true, QW_PENDING, false, true, true, true, true, true},
        {"a finished download", {RF_SUCCEEDED}, true, QW_IDLE, false, false, false, false, true, false},
        {"a failed download", {RF_FAILED}, true, QW_RUNNING, false, false, true, false, true, true},
        {"one being readied", {RF_READYING}, true, QW_PENDING, false, false, true, false, true, true},
        {"running, without control", {RF_RUNNING}, false, QW_RUNNING, false, false, true, true, true, true},
        {"finished and running",
         {RF_SUCCEEDED, RF_RUNNING},
         true,
         QW_RUNNING,
         true,
         false,
         true,
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RemoteFilePtr> targets;
        for (const int state : c.states) {
            // The name takes the size before the push, so two states give f0 and f1.
            targets.push_back(
                record(QStringLiteral("f%1").arg(targets.size()), static_cast<RemoteFileState>(state)));
            // Without control a running download loses pause and nothing else; compare the two
            // rows that hold only RF_RUNNING.
            targets.back()->setSupportsControl(c.controllable);
        }
        const QueueCommandRules rules = QueueCommandRules::of(targets, c.windowState);
        EXPECT_EQ(rules.pause, c.pause);
        EXPECT_EQ(rules.resume, c.resume);
        EXPECT_EQ(rules.reload, c.reload);
        EXPECT_EQ(rules.rename, c.rename);
        EXPECT_EQ(rules.remove, c.remove);
        EXPECT_EQ(rules.startStop, c.startStop);
        // These two have no column in the table because they are expected in every case, even with
        // no target.
        EXPECT_TRUE(rules.add);
        EXPECT_TRUE(rules.openBundle);
    }
}

// A right click outside the selection acts on the clicked row alone; on a selected row, on the
// whole selection. The menu's actions are enabled for those rows.
TEST_F(QueueCommandsTest, TheContextMenuActsOnTheClickedRowOrTheSelection) {
    open();
    std::vector<RemoteFilePtr> files = addRecords(QStringLiteral("abcd"), RF_RUNNING);
    // Row 3 differs from the running rows 0 to 2, so the enabled actions reveal which rows were
    // taken as targets.
    files[3]->setCurrentState(RF_PAUSED);
    settle();
    QTableView* table = window->tableView();
    // The range names column 0 only; the Rows flag widens it to whole rows.
    table->selectionModel()->select(
        QItemSelection(window->model()->index(0, 0), window->model()->index(2, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    QMenu* menu = window->showContextMenu(table->visualRect(window->model()->index(3, 0)).center());
    EXPECT_EQ(window->targetRows(), std::vector<qsizetype>{3});
    EXPECT_TRUE(window->actions().resume->isEnabled()) << "the clicked paused row can be resumed";
    EXPECT_FALSE(window->actions().pause->isEnabled()) << "the selected running rows are not the targets";
    menu->hide();
    settle();
    EXPECT_EQ(window->targetRows(), (std::vector<qsizetype>{0, 1, 2})) << "the clicked row is forgotten";

    menu = window->showContextMenu(table->visualRect(window->model()->index(1, 0)).center());
    EXPECT_EQ(window->targetRows(), (std::vector<qsizetype>{0, 1, 2}));
    EXPECT_TRUE(window->actions().pause->isEnabled());
    // Removing from the menu removes the three selected downloads and clears the selection.
    window->actions().remove->trigger();
    // The menu is hidden only after remove was triggered, so the action runs while the menu's
    // target rows still hold.
    menu->hide();
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("d"));
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

// One action goes through three labels: Start while idle, Pause after the first trigger, Resume
// after the second. A single ready record is what moves the window from idle to QW_PENDING and
// enables it.
TEST_F(QueueCommandsTest, TheStartPauseControlFollowsTheWindowState) {
    open();
    EXPECT_EQ(window->actions().startStop->text(), QStringLiteral("Start"));
    EXPECT_FALSE(window->actions().startStop->isEnabled()) << "nothing to start while idle";
    addRecords(QStringLiteral("a"), RF_READY);
    settle();
    EXPECT_EQ(window->controller().currentState(), QW_PENDING);
    EXPECT_TRUE(window->actions().startStop->isEnabled());
    // No settle() follows the triggers, so label and check mark must be up to date when trigger()
    // returns.
    window->actions().startStop->trigger();
    EXPECT_EQ(window->actions().startStop->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(window->actions().startStop->isChecked());
    window->actions().startStop->trigger();
    EXPECT_EQ(window->actions().startStop->text(), QStringLiteral("Resume"));
    EXPECT_FALSE(window->actions().startStop->isChecked());
}

TEST_F(QueueCommandsTest, APasteOutsideTheListOrWithoutAddressesAddsNothing) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::autoStartAfterAdd(), false);
    open();
    QSignalSpy refused(window.get(), &QueueWindow::pasteRefused);
    window->activateWindow();
    // A widget gets keyboard focus only in an active window, so without this wait the focus checks
    // below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->tableView()->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("no address in here"));
    window->paste();
    EXPECT_EQ(refused.count(), 1);
    QApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1:9/pasted.bin"));
    // The clipboard stays the same for the next two pastes and only the focus changes, so the
    // second refusal can't be due to the text.
    window->tableView()->clearFocus();
    window->paste();
    EXPECT_EQ(refused.count(), 2) << "the list did not have the focus";
    window->tableView()->setFocus();
    window->paste();
    settle();
    EXPECT_EQ(refused.count(), 2);
    EXPECT_EQ(rowNames(), QStringLiteral("pasted.bin"));
}

} // namespace
} // namespace plovik
