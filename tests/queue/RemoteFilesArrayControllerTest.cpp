/*
 * Exercises the list that holds download records: adding, removing, replacing, moving, reloading,
 * counting by state and filtering. Records get short names that become their URL paths, so a test
 * can state the expected content as a string such as "0 2 1" and provoke a duplicate by reusing a
 * name. States are set by hand, and no test here asks for a transfer to start. Signal spies are
 * created after the setup steps, so their counts cover just the operation under test. The row
 * signals are checked by letting a Qt model follow the list through them and comparing its rows
 * with the real content afterwards.
 */
#include "queue/RemoteFilesArrayController.h"

#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

// Googletest builds a new fixture for each test, so a test begins with an empty list and leaves
// nothing in it for the next one.
class RemoteFilesArrayControllerTest : public testing::Test {
protected:
    // Creates a record without listing it. Two calls with the same name give two distinct objects
    // with equal URLs, which is what the list refuses as a duplicate.
    RemoteFilePtr record(const QString& name) {
        return CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/") + name), 1,
                                      QUrl::fromLocalFile(folder.path()));
    }
    // Fills the list with records named "0" to count - 1. In the returned vector the index equals
    // both the name and the starting position, and the vector keeps the records usable after the
    // list has dropped them.
    std::vector<RemoteFilePtr> listOf(int count) {
        std::vector<RemoteFilePtr> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(record(QString::number(i)));
            // A googletest ASSERT needs a function that returns void, so a failed add is reported
            // here but does not end the helper.
            EXPECT_TRUE(list.addRemoteFile(files.back()));
        }
        return files;
    }
    // The content as the names given to record(), e.g. "0 2 1".
    QString order() const {
        // Reads content() and not the arranged objects, so records hidden by a filter show up too.
        // A URL path starts with a slash, which mid(1) drops: "/new" becomes "new".
        QStringList names;
        for (const RemoteFilePtr& file : list.content())
            names << file->URL().path().mid(1);
        return names.join(' ');
    }

    test::TempDir folder;
    RemoteFilesArrayController list;
};

TEST_F(RemoteFilesArrayControllerTest, RefusesADuplicateAndLeavesListAndSelectionAlone) {
    const auto files = listOf(2);
    list.setSelectedObjects({files[0]});
    QSignalSpy sizeChanges(&list, &RemoteFilesArrayController::contentArraySizeChanged);

    Error error;
    // A separate object with the URL of files[1], so the refusal has to rest on the URL and not on
    // the pointer.
    const RemoteFilePtr twin = record(QStringLiteral("1"));
    EXPECT_FALSE(list.addRemoteFile(twin, &error));
    EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry));
    EXPECT_EQ(error.localizedDescription(), "Duplicate entry");
    EXPECT_EQ(order(), "0 1");
    EXPECT_EQ(list.selectedObjects(), std::vector<RemoteFilePtr>{files[0]});
    EXPECT_EQ(sizeChanges.count(), 0);
    EXPECT_EQ(twin->currentState(), RF_INIT); // a single add does not stop the refused record

    // Adding keeps the selection where it was, too.
    EXPECT_TRUE(list.addRemoteFile(record(QStringLiteral("2"))));
    EXPECT_EQ(list.selectedObjects(), std::vector<RemoteFilePtr>{files[0]});
    EXPECT_EQ(sizeChanges.count(), 1);
}

TEST_F(RemoteFilesArrayControllerTest, RefusesNoRecordAndASecondRecordWithoutURL) {
    Error error;
    EXPECT_FALSE(list.addRemoteFile(nullptr, &error));
    EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::NoRecord));
    EXPECT_EQ(error.localizedDescription(), "RemoteFile was nil");

    // The names differ at first, so it is the cleared URLs below that make the two records clash.
    const RemoteFilePtr first = record(QStringLiteral("a"));
    const RemoteFilePtr second = record(QStringLiteral("b"));
    first->setURL(QUrl());
    second->setURL(QUrl());
    EXPECT_TRUE(list.addRemoteFile(first));
    EXPECT_FALSE(list.addRemoteFile(second, &error));
    EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry));
    // Records without a URL share the identity "unknown", which is why one of them fits in the
    // list and the second counts as its duplicate.
    EXPECT_TRUE(list.containsIdentity(QStringLiteral("unknown")));
}

TEST_F(RemoteFilesArrayControllerTest, BatchWithDuplicatesAddsTheRestStopsAndCountsTheDuplicates) {
    listOf(2);
    const RemoteFilePtr fresh = record(QStringLiteral("new"));
    const RemoteFilePtr dupA = record(QStringLiteral("0"));
    const RemoteFilePtr dupB = record(QStringLiteral("1"));

    Error error;
    // The duplicates stand on both sides of the new record, so this shows that the batch goes on
    // after a refusal.
    EXPECT_FALSE(list.addRemoteFiles({dupA, fresh, dupB}, &error));
    EXPECT_EQ(error.domain(), ErrorDomain::plovik());
    // The summary of a batch carries code 0, while a single refused add reports DuplicateEntry.
    // Callers that look for that code will not find it after a batch with duplicates.
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "2 files were rejected as duplicates");
    EXPECT_EQ(error.recoverySuggestion(), "Attempted download has the same URL as an existing download. Try "
                                          "removing existing downloads and try again.");
    EXPECT_EQ(order(), "0 1 new");
    // Here the batch differs from the single add: it stops the records it refuses. The accepted
    // one keeps its initial state.
    EXPECT_EQ(dupA->currentState(), RF_STOPPED);
    EXPECT_EQ(dupB->currentState(), RF_STOPPED);
    EXPECT_EQ(fresh->currentState(), RF_INIT);

    // A batch whose only failure is not a duplicate hands out that error itself.
    EXPECT_FALSE(list.addRemoteFiles({record(QStringLiteral("x")), nullptr}, &error));
    EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::NoRecord));
    EXPECT_TRUE(list.addRemoteFiles({record(QStringLiteral("y"))}, &error));
    // "x" went in although the batch that carried it also reported the missing record.
    EXPECT_EQ(order(), "0 1 new x y");
}

TEST_F(RemoteFilesArrayControllerTest, RemovingStopsTheRecordReleasesItsIdentityAndItsObservation) {
    const auto files = listOf(3);
    list.setSelectedObjects({files[1], files[2]});
    QSignalSpy aboutToChange(&list, &RemoteFilesArrayController::contentArraySizeAboutToChange);
    QSignalSpy changed(&list, &RemoteFilesArrayController::contentArraySizeChanged);

    list.removeRemoteFile(files[1]);
    EXPECT_EQ(files[1]->currentState(), RF_STOPPED);
    EXPECT_EQ(order(), "0 2");
    // One removal gives one pair of size signals, and the selection loses just the removed record.
    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.selectedObjects(), std::vector<RemoteFilePtr>{files[2]});

    QSignalSpy childStates(&list, &RemoteFilesArrayController::allChildStatesChanged);
    files[1]->setCurrentState(RF_SUCCEEDED); // no longer listed: not announced
    EXPECT_EQ(childStates.count(), 0);
    // A record that is still listed shows that the spy does receive changes, so the zero above is
    // not an idle connection.
    files[0]->setCurrentState(RF_FAILED);
    EXPECT_EQ(childStates.count(), 1);

    // The URL of the removed record is free again even though files[1] still exists. The new
    // record goes to the end, not to the old place.
    EXPECT_TRUE(list.addRemoteFile(record(QStringLiteral("1"))));
    EXPECT_EQ(order(), "0 2 1");

    // Removing a record that is not listed only stops it.
    const RemoteFilePtr stranger = record(QStringLiteral("stranger"));
    list.removeRemoteFile(stranger);
    EXPECT_EQ(stranger->currentState(), RF_STOPPED);
    // One change came from the removal and one from adding "1" again; the unlisted record added
    // none.
    EXPECT_EQ(changed.count(), 2);

    // The record may be named by the list's own element, which the removal erases.
    list.removeRemoteFile(list.content().front());
    EXPECT_EQ(order(), "2 1");
    // The files vector still holds the removed record, so its identity can be asked for after the
    // list has let go of it.
    EXPECT_FALSE(list.containsIdentity(files[0]->identity()));
}

TEST_F(RemoteFilesArrayControllerTest, ReplacingKeepsThePosition) {
    const auto files = listOf(3);
    const RemoteFilePtr replacement = record(QStringLiteral("r"));
    QSignalSpy childStates(&list, &RemoteFilesArrayController::allChildStatesChanged);
    EXPECT_TRUE(list.replaceRemoteFile(files[1], replacement));
    EXPECT_EQ(order(), "0 r 2");
    EXPECT_EQ(files[1]->currentState(), RF_STOPPED);
    // Its stop is not announced: seen in the list, a failed record's stop looked like the end of
    // the queue.
    EXPECT_EQ(childStates.count(), 0);
    EXPECT_EQ(list.indexOfRemoteFile(replacement), 1);

    // A refused replacement leaves the old record removed.
    Error error;
    // The old record goes first and the new one is tried afterwards: "0 r 2" becomes "r 2", and
    // then the second "2" is refused against the one still listed. A caller cannot count on a
    // failed replacement leaving the list as it was.
    EXPECT_FALSE(list.replaceRemoteFile(files[0], record(QStringLiteral("2")), &error));
    EXPECT_TRUE(error.is(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry));
    EXPECT_EQ(order(), "r 2");
}

TEST_F(RemoteFilesArrayControllerTest, ReplacingUnderAFilterPutsTheReplacementInTheOldPlace) {
    const auto files = listOf(4);
    files[3]->setCurrentState(RF_FAILED);
    // The content is 0 1 2 3 but the arranged list is 0 1 2, so the two kinds of position differ
    // at the end.
    list.setFilterPredicate([](const RemoteFile& file) { return file.currentState() != RF_FAILED; });
    const RemoteFilePtr replacement = record(QStringLiteral("r"));
    replacement->setCurrentState(RF_FAILED); // hidden by the filter
    EXPECT_TRUE(list.replaceRemoteFile(files[1], replacement));
    EXPECT_EQ(order(), "0 r 2 3"); // the hidden "3" was not moved instead
}

// Both the indexes and the target count positions before the move. The moved records land in front
// of whatever stood at the target, and a target equal to the count means the end. Moving {1, 4} to
// 3 in 0 1 2 3 4 5 leaves 0 2 3 5, and 1 4 go in before the 3: 0 2 1 4 3 5.
struct MoveCase {
    std::vector<qsizetype> indexes;
    qsizetype target;
    const char* expected;
};

TEST_F(RemoteFilesArrayControllerTest, MovesKeepTheMovedRecordsTogetherBeforeTheTarget) {
    // The cases cover records from both sides of the target, no records at all, an upward block,
    // the end of the list, and a target that is itself among the moved records.
    const MoveCase cases[] = {
        {{1, 4}, 3, "0 2 1 4 3 5"}, {{}, 2, "0 1 2 3 4 5"},        {{4, 5}, 1, "0 4 5 1 2 3"},
        {{0}, 6, "1 2 3 4 5 0"},    {{0, 2, 5}, 0, "0 2 5 1 3 4"},
    };
    for (const MoveCase& move : cases) {
        // A move changes the order for good, so each case gets its own list instead of the
        // fixture's.
        RemoteFilesArrayController fresh;
        for (int i = 0; i < 6; ++i)
            fresh.addRemoteFile(record(QString::number(i)));
        fresh.moveObjectsInArrangedObjectsFromIndexes(move.indexes, move.target);
        QStringList names;
        for (const RemoteFilePtr& file : fresh.content())
            names << file->URL().path().mid(1);
        EXPECT_EQ(names.join(' '), move.expected) << "target " << move.target;
        for (const RemoteFilePtr& file : fresh.content())
            file->stop();
    }
}

TEST_F(RemoteFilesArrayControllerTest, MovesActOnArrangedPositionsUnderAFilter) {
    const auto files = listOf(5);
    files[1]->setCurrentState(RF_SUCCEEDED);
    list.setFilterPredicate([](const RemoteFile& file) { return file.currentState() != RF_SUCCEEDED; });
    // Arranged: 0 2 3 4. Moving the arranged "4" before the arranged "2".
    list.moveObjectsInArrangedObjectsFromIndexes({3}, 1);
    // Arranged position 3 is content row 4 and arranged position 1 is content row 2. The hidden
    // "1" stays where it was.
    EXPECT_EQ(order(), "0 1 4 2 3");
    // The arranged order is now 0 4 2 3, so this 1 is an arranged position, while the equal number
    // below is counted in the content. The two results of indexOfRemoteFile cannot be compared
    // without knowing whether the record is visible.
    EXPECT_EQ(list.indexOfRemoteFile(files[4]), 1);
    EXPECT_EQ(list.indexOfRemoteFile(files[1]), 1); // hidden: its content position
}

TEST_F(RemoteFilesArrayControllerTest, ReloadPutsAFreshCopyInThePlaceOfTheRecord) {
    const auto files = listOf(3);
    files[1]->setCurrentState(RF_FAILED);
    RemoteFilePtr newVersion;
    Error error;
    // The new version is dereferenced below, so a failed reload has to end the test here.
    ASSERT_TRUE(list.reloadRemoteFile(files[1], &error, &newVersion))
        << error.localizedDescription().toStdString();
    ASSERT_TRUE(newVersion);
    EXPECT_NE(newVersion, files[1]);
    EXPECT_EQ(list.content()[1], newVersion);
    EXPECT_EQ(newVersion->URL(), files[1]->URL());
    // The copy takes over the URL but not the failed state, so it can go through the queue from
    // the start.
    EXPECT_EQ(newVersion->currentState(), RF_INIT);
    EXPECT_EQ(files[1]->currentState(), RF_STOPPED);
}

TEST_F(RemoteFilesArrayControllerTest, ReloadingARecordNotInTheListFailsAndLeavesItAlone) {
    listOf(2);
    const RemoteFilePtr stranger = record(QStringLiteral("stranger"));
    // A failed state makes an unwanted stop visible, since it would turn into RF_STOPPED.
    stranger->setCurrentState(RF_FAILED);
    Error error;
    RemoteFilePtr newVersion;
    // Reloading is stricter than its neighbours: removing an unlisted record stops it and
    // replacing one adds the replacement, but this call fails and touches neither the record nor
    // the list.
    EXPECT_FALSE(list.reloadRemoteFile(stranger, &error, &newVersion));
    EXPECT_EQ(error.domain(), ErrorDomain::plovik());
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "Remote File not found in content array.");
    EXPECT_FALSE(newVersion);
    EXPECT_EQ(stranger->currentState(), RF_FAILED);
    EXPECT_EQ(order(), "0 1");
}

TEST_F(RemoteFilesArrayControllerTest, CountsCoverTheWholeContentAndLeaveStoppedRecordsOut) {
    const RemoteFileState states[] = {RF_INIT,   RF_READYING, RF_READY,   RF_RUNNING,   RF_PAUSED,
                                      RF_FAILED, RF_STOPPED,  RF_STOPPED, RF_SUCCEEDED, RF_RUNNING};
    const auto files = listOf(10);
    for (size_t i = 0; i < files.size(); ++i)
        files[i]->setCurrentState(states[i]);
    list.setFilterPredicate([](const RemoteFile&) { return false; }); // counts ignore the filter

    EXPECT_EQ(list.runningJobs(), 2);
    EXPECT_EQ(list.pendingJobs(), 3);
    EXPECT_EQ(list.activeJobs(), 3);
    EXPECT_EQ(list.failedJobs(), 1);
    EXPECT_EQ(list.succeededJobs(), 1);
    EXPECT_EQ(list.jobsInState(RF_STOPPED), 2);
    // The groups add up to 3 + 3 + 1 + 1 + 2 = 10, so no record is missed or counted twice.
    // Running jobs are left out of the sum because they are already counted in another group; with
    // them it would come to 12.
    EXPECT_EQ(list.pendingJobs() + list.activeJobs() + list.failedJobs() + list.succeededJobs() +
                  list.jobsInState(RF_STOPPED),
              list.count());
    for (const RemoteFilePtr& file : files)
        file->stop();
}

TEST_F(RemoteFilesArrayControllerTest, StateChangesOfListedRecordsAreAnnouncedAndRearrangeAFilteredList) {
    const auto files = listOf(2);
    QSignalSpy aboutToChange(&list, &RemoteFilesArrayController::allChildStatesAboutToChange);
    QSignalSpy changed(&list, &RemoteFilesArrayController::allChildStatesChanged);
    QSignalSpy arranged(&list, &RemoteFilesArrayController::arrangedObjectsChanged);

    files[0]->setCurrentState(RF_INIT); // no real change: nothing announced
    files[0]->setCurrentState(RF_FAILED);
    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(arranged.count(), 0); // without a filter the arranged order cannot change

    list.setFilterPredicate([](const RemoteFile& file) { return file.currentState() == RF_FAILED; });
    EXPECT_EQ(list.arrangedObjects(), std::vector<RemoteFilePtr>{files[0]});
    // Setting the filter can announce a new arrangement itself, so the spy is emptied to count
    // just the state change that follows.
    arranged.clear();
    files[1]->setCurrentState(RF_FAILED);
    EXPECT_EQ(arranged.count(), 1);
    // The newly failed record now passes the filter, so the arranged list grows from one record to
    // two without the filter being set again.
    EXPECT_EQ(list.arrangedObjects(), files);
    // An empty function takes the filter away.
    list.setFilterPredicate({});
    EXPECT_FALSE(list.hasFilterPredicate());
}

// A model of the list's rows kept only from its row signals, as a view's model keeps one, with a
// log of what it was told.
class RowMirror : public QAbstractListModel {
public:
    // Copies the rows present now and follows signals from then on, so the list must be filled
    // before the mirror is built. The handlers refer to the list, which therefore has to outlive
    // its use here.
    explicit RowMirror(RemoteFilesArrayController& list) {
        for (const RemoteFilePtr& file : list.content())
            rows.push_back(file.get());
        using L = RemoteFilesArrayController;
        // Qt wants the begin call before the row count changes and the end call after it. The
        // list's paired signals map onto that: the first handler only announces, the second
        // changes the rows.
        connect(&list, &L::rowsAboutToBeInserted, this,
                [this](qsizetype first, qsizetype last) { beginInsertRows({}, int(first), int(last)); });
        // By the time of this signal the list already holds the new records, so they can be read
        // at the same row numbers. Going upwards puts each one at its final row.
        connect(&list, &L::rowsInserted, this, [this, &list](qsizetype first, qsizetype last) {
            for (qsizetype row = first; row <= last; ++row)
                rows.insert(rows.begin() + row, list.content()[size_t(row)].get());
            log << QStringLiteral("insert %1").arg(first);
            endInsertRows();
        });
        connect(&list, &L::rowsAboutToBeRemoved, this,
                [this](qsizetype first, qsizetype last) { beginRemoveRows({}, int(first), int(last)); });
        // The last row is inclusive, while erase wants the position after it.
        connect(&list, &L::rowsRemoved, this, [this](qsizetype first, qsizetype last) {
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            log << QStringLiteral("remove %1").arg(first);
            endRemoveRows();
        });
        // beginMoveRows returns false for a move into its own range or directly behind it, and
        // endMoveRows must not be called after such a refusal.
        connect(&list, &L::rowsAboutToBeMoved, this, [this](qsizetype first, qsizetype last, qsizetype to) {
            moveAccepted = beginMoveRows({}, int(first), int(last), {}, int(to));
        });
        connect(&list, &L::rowsMoved, this, [this](qsizetype first, qsizetype last, qsizetype to) {
            // A failed ASSERT returns from the handler, so neither the rows nor endMoveRows are
            // reached after a refused move.
            ASSERT_TRUE(moveAccepted) << "an invalid move " << first << " to " << to;
            std::vector<RemoteFile*> moved(rows.begin() + first, rows.begin() + last + 1);
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            // The destination counts rows as they were before the move, so a downward move must
            // subtract the rows just taken out. For "move 1 5" this gives 5 - 1 = 4, the last of
            // five rows; for "move 4 1" it stays 1.
            const qsizetype at = to > last ? to - (last - first + 1) : to;
            rows.insert(rows.begin() + at, moved.begin(), moved.end());
            log << QStringLiteral("move %1 %2").arg(first).arg(to);
            endMoveRows();
        });
        // The row count stays the same, so a data change is enough and no begin and end pair is
        // needed.
        connect(&list, &L::rowReplaced, this, [this, &list](qsizetype row) {
            rows[size_t(row)] = list.content()[size_t(row)].get();
            log << QStringLiteral("replace %1").arg(row);
            emit dataChanged(index(int(row)), index(int(row)));
        });
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return rows[size_t(index.row())]->URL().path().mid(1);
    }

    // Plain pointers that own nothing. They let the test compare objects and not just names, but a
    // record must stay alive while its row can still be read through data().
    std::vector<RemoteFile*> rows;
    QStringList log;
    // Starts false, so a move that was never announced beforehand fails the check in the rowsMoved
    // handler.
    bool moveAccepted = false;
};

// One change made to a list of "0" to "4". The operation gets the list, those five records and a
// function that makes further ones. The log is the signals in order, joined by spaces.
struct RowChangeCase {
    const char* name;
    std::function<void(RemoteFilesArrayController&, std::vector<RemoteFilePtr>&,
                       const std::function<RemoteFilePtr(const QString&)>&)>
        operation;
    const char* expectedLog;
    const char* expectedOrder;
};

TEST_F(RemoteFilesArrayControllerTest, RowSignalsLetAModelFollowEveryChange) {
    using Files = std::vector<RemoteFilePtr>;
    using Make = std::function<RemoteFilePtr(const QString&)>;
    // Positions in the expected logs are rows at the moment of each signal. A target past the end
    // is brought back to it: moving to 9 in a list of five is announced as a move to 5.
    const RowChangeCase cases[] = {
        {"add", [](auto& l, Files&, const Make& make) { l.addRemoteFile(make("new")); }, "insert 5",
         "0 1 2 3 4 new"},
        {"add a batch with a duplicate",
         [](auto& l, Files&, const Make& make) {
             // The refused "2" leaves no gap and no signal, and the two accepted records are
             // announced one by one, not as a range.
             l.addRemoteFiles({make("x"), make("2"), make("y")});
         },
         "insert 5 insert 6", "0 1 2 3 4 x y"},
        {"remove", [](auto& l, Files& f, const Make&) { l.removeRemoteFile(f[2]); }, "remove 2", "0 1 3 4"},
        {"replace keeps the row",
         [](auto& l, Files& f, const Make& make) { l.replaceRemoteFile(f[3], make("r")); }, "replace 3",
         "0 1 2 r 4"},
        {"reload keeps the row", [](auto& l, Files& f, const Make&) { l.reloadRemoteFile(f[0]); },
         "replace 0", "0 1 2 3 4"},
        {"a refused replacement removes",
         [](auto& l, Files& f, const Make& make) { l.replaceRemoteFile(f[1], make("4")); }, "remove 1",
         "0 2 3 4"},
        {"replace an unlisted record adds",
         [](auto& l, Files&, const Make& make) { l.replaceRemoteFile(make("gone"), make("r")); }, "insert 5",
         "0 1 2 3 4 r"},
        {"move down", [](auto& l, Files&, const Make&) { l.moveObjectsInArrangedObjectsFromIndexes({0}, 3); },
         "move 0 3", "1 2 0 3 4"},
        {"move up",
         [](auto& l, Files&, const Make&) {
             // The order in which indexes are given does not matter. Moving row 4 to 1 gives 0 4 1
             // 2 3, which pushes "3" down to row 4, so the same move again gives 0 3 4 1 2.
             l.moveObjectsInArrangedObjectsFromIndexes({4, 3}, 1);
         },
         "move 4 1 move 4 1", "0 3 4 1 2"},
        {"move to the end",
         [](auto& l, Files&, const Make&) { l.moveObjectsInArrangedObjectsFromIndexes({1}, 9); }, "move 1 5",
         "0 2 3 4 1"},
        {"a move in place is not announced",
         [](auto& l, Files&, const Make&) {
             // The target lies directly behind the block, so nothing would change. Announcing it
             // would make the mirror fail, since Qt refuses such a move.
             l.moveObjectsInArrangedObjectsFromIndexes({1, 2}, 3);
         },
         "", "0 1 2 3 4"},
        {"move under a filter",
         [](auto& l, Files& f, const Make&) {
             f[1]->setCurrentState(RF_SUCCEEDED);
             l.setFilterPredicate([](const RemoteFile& file) { return file.currentState() != RF_SUCCEEDED; });
             // The arguments are arranged positions, but the signal names content rows: 3 and 1
             // are announced as 4 and 2.
             l.moveObjectsInArrangedObjectsFromIndexes({3}, 1); // arranged 0 2 3 4: the "4" before the "2"
         },
         "move 4 2", "0 1 4 2 3"},
    };
    for (const RowChangeCase& change : cases) {
        SCOPED_TRACE(change.name);
        RemoteFilesArrayController fresh;
        Files files;
        // Keeps the records made during a case alive, including those the list refuses or drops.
        std::vector<RemoteFilePtr> made;
        const Make make = [&](const QString& name) {
            made.push_back(record(name));
            return made.back();
        };
        for (int i = 0; i < 5; ++i) {
            files.push_back(record(QString::number(i)));
            fresh.addRemoteFile(files.back());
        }
        // Built after the five adds, so the log starts empty and holds just what the operation
        // causes.
        RowMirror mirror(fresh);
        // Watches the mirror during the operation and ends the program when the model breaks Qt's
        // rules, for example with a row count that does not match what was announced.
        QAbstractItemModelTester tester(&mirror, QAbstractItemModelTester::FailureReportingMode::Fatal);
        change.operation(fresh, files, make);

        EXPECT_EQ(mirror.log.join(' '), change.expectedLog);
        QStringList names;
        std::vector<RemoteFile*> content;
        for (const RemoteFilePtr& file : fresh.content()) {
            names << file->URL().path().mid(1);
            content.push_back(file.get());
        }
        EXPECT_EQ(names.join(' '), change.expectedOrder);
        // Compares objects, which the names cannot do: after a reload the row is still called "0"
        // but must point to the new copy.
        EXPECT_EQ(mirror.rows, content);
        for (const RemoteFilePtr& file : fresh.content())
            file->stop();
    }
}

TEST_F(RemoteFilesArrayControllerTest, AReplacementTakesOverTheSelectionAndIsFoundByIdentity) {
    const auto files = listOf(3);
    // Selected against the list order, so the check below also shows that the copy takes the old
    // record's place within the selection.
    list.setSelectedObjects({files[2], files[1]});
    QSignalSpy content(&list, &RemoteFilesArrayController::contentChanged);
    QSignalSpy sizes(&list, &RemoteFilesArrayController::contentArraySizeChanged);
    RemoteFilePtr copy;
    ASSERT_TRUE(list.reloadRemoteFile(files[1], nullptr, &copy));
    EXPECT_EQ(list.selectedObjects(), (std::vector<RemoteFilePtr>{files[2], copy}));
    // A replacement is one change of content and no change of size, so code that listens for size
    // changes alone does not hear of it.
    EXPECT_EQ(content.count(), 1);
    EXPECT_EQ(sizes.count(), 0);
    // The copy has the same URL and so the same identity, which lets a caller that remembers the
    // old identity find the current record. Once the copy is removed the lookup gives null.
    EXPECT_EQ(list.remoteFileWithIdentity(files[1]->identity()), copy);
    list.removeRemoteFile(copy);
    EXPECT_EQ(list.remoteFileWithIdentity(files[1]->identity()), nullptr);
}

} // namespace
