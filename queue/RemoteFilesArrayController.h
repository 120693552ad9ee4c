#pragma once

#include "common/Error.h"
#include "engine/RemoteFile.h"
#include "queue/RemoteFilesFilter.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

namespace plovik {

// The one ordered list of downloads. Its content holds the records in the order they were added
// (or moved into); its arranged objects are the content as a view shows it, let through by its
// filter (RemoteFilesFilter, shared by every front end). A URL is listed at most once: the identity of every
// listed record is kept in a set that refuses a second record of the same identity.
//
// Main thread only: callers on other threads hand their calls over with RunOnMainThreadSync.
// Every change is announced through the signals below, on the main thread; the row signals give
// positions in the content, so that a model of its rows can follow each change.
class RemoteFilesArrayController : public QObject {
    Q_OBJECT
public:
    using FilterPredicate = RemoteFilesFilter::Predicate;
    static constexpr qsizetype NotFound = -1;

    explicit RemoteFilesArrayController(QObject* parent = nullptr);
    ~RemoteFilesArrayController() override;

    bool addRemoteFile(const RemoteFilePtr& file, Error* error = nullptr);
    // Adds each record in turn; refused ones are stopped. Duplicates are reported once, counted.
    bool addRemoteFiles(const std::vector<RemoteFilePtr>& files, Error* error = nullptr);
    // Stops the record and, when it is listed, takes it out and releases its identity.
    void removeRemoteFile(const RemoteFilePtr& file);
    // Puts next in old's row and selection and stops old (a retry's fresh copy keeps its place).
    // When next cannot be listed, old is still removed and stopped.
    bool replaceRemoteFile(const RemoteFilePtr& old, const RemoteFilePtr& next, Error* error = nullptr);
    // Moves the records at the given arranged positions, keeping their order, so that they end up
    // together before the record that was at target.
    void moveObjectsInArrangedObjectsFromIndexes(const std::vector<qsizetype>& indexes, qsizetype target);
    // The listed record of that identity, or none.
    RemoteFilePtr remoteFileWithIdentity(const QString& identity) const;
    // Replaces the record by a fresh copy of the same download, made after saving its progress.
    bool reloadRemoteFile(const RemoteFilePtr& file, Error* error = nullptr,
                          RemoteFilePtr* newVersion = nullptr);
    // The arranged position, else the content position (hidden by the filter), else NotFound.
    qsizetype indexOfRemoteFile(const RemoteFilePtr& file) const;

    const std::vector<RemoteFilePtr>& content() const { return content_; }
    std::vector<RemoteFilePtr> arrangedObjects() const;
    qsizetype count() const { return static_cast<qsizetype>(content_.size()); }
    bool containsIdentity(const QString& identity) const { return existingRemoteFiles_.contains(identity); }

    // Records are filtered again whenever one changes state. The predicate calls are the filter's.
    RemoteFilesFilter& filter() { return filter_; }
    const RemoteFilesFilter& filter() const { return filter_; }
    void setFilterPredicate(FilterPredicate predicate) { filter_.setPredicate(std::move(predicate)); }
    bool hasFilterPredicate() const { return filter_.hasPredicate(); }

    // The selected records, in the order given; adding keeps the selection, removing drops the
    // removed record from it.
    const std::vector<RemoteFilePtr>& selectedObjects() const { return selection_; }
    void setSelectedObjects(std::vector<RemoteFilePtr> selection);

    // Counts over the whole content, whatever the filter shows; RF_STOPPED counts in none of them.
    int jobsInState(int state) const;
    // Records in any of the states, counted in one pass.
    int jobsInStates(std::initializer_list<int> states) const;
    int runningJobs() const;
    int pendingJobs() const;
    int activeJobs() const;
    int failedJobs() const;
    int succeededJobs() const;

signals:
    // Each pair brackets one change of the content at the rows given (first to last, inclusive).
    // A move's destination is the row before which the moved rows land, counted before the move
    // (as QAbstractItemModel::beginMoveRows takes it); a move that would change nothing is not
    // announced.
    void rowsAboutToBeInserted(qsizetype first, qsizetype last);
    void rowsInserted(qsizetype first, qsizetype last);
    void rowsAboutToBeRemoved(qsizetype first, qsizetype last);
    void rowsRemoved(qsizetype first, qsizetype last);
    void rowsAboutToBeMoved(qsizetype first, qsizetype last, qsizetype destination);
    void rowsMoved(qsizetype first, qsizetype last, qsizetype destination);
    // Another record now stands in row: same place, new data.
    void rowReplaced(qsizetype row);
    // After each of the changes above: what a saved copy of the content must follow.
    void contentChanged();
    // Around every addition and removal.
    void contentArraySizeAboutToChange();
    void contentArraySizeChanged();
    // Around every change of the state of any listed record.
    void allChildStatesAboutToChange();
    void allChildStatesChanged();
    // The arranged order may have changed: content, moves, filter, or a state the filter reads.
    void arrangedObjectsChanged();
    void selectionChanged();
    // A listed record's bundle was renamed or moved.
    void childBundlePathChanged();

private:
    qsizetype contentIndexOf(const RemoteFile* file) const;
    void observe(const RemoteFilePtr& file);
    void unobserve(const RemoteFilePtr& file);
    void onChildStateAboutToChange();
    void onChildStateChanged();
    // Arranged-position edits: the content follows, an insertion landing before the record that
    // is arranged at that position, or at the end of the content past the last one.
    // The content row the record at that arranged position moves to, counted without it.
    qsizetype contentRowForArrangedMove(qsizetype from, qsizetype arrangedTarget) const;
    void moveContentRow(qsizetype from, qsizetype to);

    std::vector<RemoteFilePtr> content_;
    QSet<QString> existingRemoteFiles_;
    RemoteFilesFilter filter_;
    std::vector<RemoteFilePtr> selection_;
};

} // namespace plovik
