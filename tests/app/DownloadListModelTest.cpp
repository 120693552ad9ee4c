/*
 * Drives the download list behind a real window and checks what the table then shows: the order of
 * rows, the signals sent, the selection and the result of a drop. Tests change the shared list, or
 * hand the model a drop, and let settle() run before reading rows, because additions reach the
 * model only at the next turn of the event loop. Most expected orders are strings of one-letter
 * file names, one letter a row, which rowNames() is compared with.
 */
#include "app/queue/DownloadListModel.h"

#include "tests/app/WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>

namespace plovik {
namespace {

using test::WindowFixture;

class DownloadListModelTest : public WindowFixture {
protected:
    // The window has to be open before a test body runs, as model() dereferences what the window
    // returns.
    void SetUp() override { open(); }
    DownloadListModel& model() { return *window->model(); }
};

TEST_F(DownloadListModelTest, KeepsTheModelContractThroughAddsMovesRemovalsAndStateChanges) {
    // Attached before the first record is added, so the insertions are checked too. In Fatal mode
    // a broken model rule aborts at the signal that broke it, not at a later expectation.
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::vector<RemoteFilePtr> files = addRecords(QStringLiteral("abcdef"));
    EXPECT_EQ(rowNames(), QStringLiteral("abcdef"));
    // The target 6 counts in the order before the move, so it means past the last row: a and b
    // leave, cdef closes up, and ab follows it.
    list.moveObjectsInArrangedObjectsFromIndexes({0, 1}, 6);
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("cdefab"));
    // The vector keeps the order of adding, so 3 and 5 still mean d and f after the move. Their
    // rows in cdefab are 1 and 3, which makes two separate gaps for one turn.
    list.removeRemoteFile(files[3]); // d
    list.removeRemoteFile(files[5]); // f
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("ceab"));
    list.setFilterPredicate([](const RemoteFile& file) { return file.fileName() != QStringLiteral("c"); });
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("eab"));
    // Lifting the filter must bring c back to its old place at the top, in the same turn in which
    // g arrives at the end.
    list.setFilterPredicate({});
    list.addRemoteFiles({record(QStringLiteral("g"))});
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("ceabg"));
}

TEST_F(DownloadListModelTest, ManyChangesInOneTurnAreAnnouncedOnce) {
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    std::vector<RemoteFilePtr> files;
    // Stopped records are never readied, so no failure of a background readying can land between
    // the changes counted here.
    for (int i = 0; i < 50; ++i) {
        files.push_back(record(QStringLiteral("file%1").arg(i), RF_STOPPED));
        list.addRemoteFile(files.back());
    }
    EXPECT_EQ(model().rowCount(), 0) << "rows appear at the next turn, not per addition";
    settle();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model().rowCount(), 50);
    // Drops whatever was announced while adding, so that the count below covers the state changes
    // alone.
    changed.clear();
    for (const RemoteFilePtr& file : files)
        file->setCurrentState(RF_PAUSED);
    settle();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(model().index(49, 0).data(DownloadListModel::StatusTextRole).toString(),
              QStringLiteral("Paused"));
}

TEST_F(DownloadListModelTest, KeepsTheSelectionOnItsDownloadsWhenOthersMoveOrGo) {
    const std::vector<RemoteFilePtr> files = addRecords(QStringLiteral("abcd"));
    window->tableView()->selectRow(2); // c
    list.removeRemoteFile(files[0]);
    // The index counts in the list, which is already b, c, d after the removal, so 2 is d.
    list.moveObjectsInArrangedObjectsFromIndexes({2}, 0); // d first
    settle();
    ASSERT_EQ(rowNames(), QStringLiteral("dbc"));
    const QModelIndexList selected = window->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), QStringLiteral("c"));
    // The list keeps a selection of its own, which must agree with the one in the view.
    EXPECT_EQ(list.selectedObjects(), std::vector<RemoteFilePtr>{files[2]});
}

TEST_F(DownloadListModelTest, AReloadedDownloadKeepsItsRowAndSelection) {
    // The fresh record is not readied, so only the state set below can change its row.
    window->controller().scheduler()->requestStop();
    const std::vector<RemoteFilePtr> files = addRecords(QStringLiteral("abc"), RF_FAILED);
    window->tableView()->selectRow(1);
    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
    RemoteFilePtr fresh;
    ASSERT_TRUE(list.reloadRemoteFile(files[1], nullptr, &fresh));
    settle();
    // Qt's selection model forgets a row that is removed, so the record has to be exchanged in
    // place for the selection to last.
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(rowNames(), QStringLiteral("abc"));
    EXPECT_EQ(model().fileAt(1), fresh);
    const QModelIndexList selected = window->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 1);
    fresh->setCurrentState(RF_PAUSED);
    settle();
    EXPECT_EQ(model().index(1, 0).data(DownloadListModel::StatusTextRole).toString(),
              QStringLiteral("Paused"))
        << "the row follows the fresh record";
}

// Drags of rows within the list: where the dragged rows end up and which rows are then selected.
TEST_F(DownloadListModelTest, ReordersDraggedRowsAndSelectsThem) {
    struct Case {
        const char* name;
        std::vector<qsizetype> dragged;
        // The gap to insert before, or with ontoRow the row that is dropped on.
        int dropRow;
        bool ontoRow;
        const char* order;
        std::vector<int> selected;
    };
    // Gaps are counted with the dragged rows still in place. Dragging 0 and 2 to gap 4 means
    // before e: a and c leave b, d, e, then go in before e, which gives bdace with rows 2 and 3
    // selected.
    const Case cases[] = {
        {"two rows to the end", {0, 1}, 5, false, "cdeab", {3, 4}},
        {"the last row to the top", {4}, 0, false, "eabcd", {0}},
        {"scattered rows before another", {0, 2}, 4, false, "bdace", {2, 3}},
        {"a drop onto a row is refused", {0}, 3, true, "abcde", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Walks a copy, since each removal changes the list itself.
        for (const RemoteFilePtr& file : std::vector<RemoteFilePtr>(list.content()))
            list.removeRemoteFile(file);
        addRecords(QStringLiteral("abcde"));
        window->tableView()->clearSelection();
        QMimeData data;
        data.setData(DownloadListModel::rowMimeType(), DownloadListModel::encodeRows(c.dragged));
        // Qt reports a drop between rows as a row with an invalid parent, and a drop onto an item
        // as row -1 with that item as parent.
        const int row = c.ontoRow ? -1 : c.dropRow;
        const QModelIndex parent = c.ontoRow ? model().index(c.dropRow, 0) : QModelIndex();
        EXPECT_EQ(model().canDropMimeData(&data, Qt::MoveAction, row, 0, parent), !c.ontoRow);
        // Called even where canDropMimeData() has said no, so the drop must refuse by itself and
        // leave order and selection alone.
        EXPECT_EQ(model().dropMimeData(&data, Qt::MoveAction, row, 0, parent), !c.ontoRow);
        settle();
        EXPECT_EQ(rowNames(), QString::fromLatin1(c.order));
        std::vector<int> selected;
        for (const QModelIndex& index : window->tableView()->selectionModel()->selectedRows())
            selected.push_back(index.row());
        // selectedRows() promises no order.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.selected);
    }
}

// Drops from outside the list: what is taken, and what it adds.
TEST_F(DownloadListModelTest, DropsOfAddressesGoToTheAddPath) {
    // Without the add sheet a taken drop lands in the list with nobody to confirm it, which the
    // row names below depend on.
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::autoStartAfterAdd(), false);
    struct Case {
        const char* name;
        const char* mimeType;
        QByteArray content;
        bool taken;
        const char* added;
    };
    // The names of the added rows are run together, so "one.bintwo.bin" is two rows.
    const Case cases[] = {
        {"a URL list", "text/uri-list", "http://127.0.0.1:9/one.bin\r\nhttp://127.0.0.1:9/two.bin\r\n", true,
         "one.bintwo.bin"},
        {"addresses in plain text", "text/plain", "http://127.0.0.1:9/three.bin\n", true, "three.bin"},
        {"a link in HTML", "text/html", "<a href=\"http://127.0.0.1:9/four.bin\">four</a>", true, "four.bin"},
        {"text without an address", "text/plain", "nothing to fetch here", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const RemoteFilePtr& file : std::vector<RemoteFilePtr>(list.content()))
            list.removeRemoteFile(file);
        settle();
        QMimeData data;
        data.setData(QString::fromLatin1(c.mimeType), c.content);
        const bool can = model().canDropMimeData(&data, Qt::CopyAction, 0, 0, {});
        // The drop follows only a yes from canDropMimeData(), so taken is true only if both calls
        // accept the data.
        const bool taken = can && model().dropMimeData(&data, Qt::CopyAction, 0, 0, {});
        settle();
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(rowNames(), QString::fromLatin1(c.added));
    }
}

} // namespace
} // namespace plovik
