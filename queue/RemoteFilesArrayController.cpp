/*
 * Keeps the ordered list of records, the set of identities that bars duplicates, and the
 * selection, and announces changes through signals. Two numberings run side by side: content rows,
 * which the row signals carry, and positions in the arranged view that filter_ derives from
 * content_, in which callers give a move. Insertions, removals and moves are announced both before
 * and after content_ changes, so that a model on top can follow them. Records are observed while
 * they are listed, and their state changes are passed on as changes of the whole list, whose
 * counts are computed afresh on each call.
 */
#include "queue/RemoteFilesArrayController.h"

#include "common/ErrorDomains.h"
#include "common/MainThread.h"

#include <algorithm>

namespace plovik {

namespace {

Error listError(qint64 code, const QString& description, const QString& suggestion = {}) {
    return Error(ErrorDomain::plovik(), code, description, suggestion);
}

} // namespace

RemoteFilesArrayController::RemoteFilesArrayController(QObject* parent) : QObject(parent) {
    // A new predicate changes which records are shown but not content_, so contentChanged is not
    // emitted for it.
    connect(&filter_, &RemoteFilesFilter::predicateChanged, this,
            &RemoteFilesArrayController::arrangedObjectsChanged);
}

RemoteFilesArrayController::~RemoteFilesArrayController() {
    // Records are shared and may outlive the list. They are disconnected here while the members
    // still exist; QObject's own destructor would do it only after content_ and filter_ are gone.
    for (const RemoteFilePtr& file : content_)
        unobserve(file);
}

// --- adding and removing ---------------------------------------------------------------------

bool RemoteFilesArrayController::addRemoteFile(const RemoteFilePtr& file, Error* error) {
    PK_ASSERT_MAIN_THREAD();
    if (!file) {
        setError(error, listError(PlovikErrorCode::NoRecord, QStringLiteral("RemoteFile was nil")));
        return false;
    }
    const QString identity = file->identity();
    // Duplicates are judged by identity, not by pointer: a different record object with a listed
    // identity is refused too, and the list stays as it was.
    if (existingRemoteFiles_.contains(identity)) {
        setError(error, listError(PlovikErrorCode::DuplicateEntry, QStringLiteral("Duplicate entry")));
        return false;
    }
    const qsizetype row = count();
    emit contentArraySizeAboutToChange();
    // The row is the count before the insertion, since new records go to the end: with 3 listed,
    // the new one gets row 3. The about-to signals must come before push_back, while listeners
    // still see the old size.
    emit rowsAboutToBeInserted(row, row);
    content_.push_back(file);
    existingRemoteFiles_.insert(identity);
    emit rowsInserted(row, row);
    emit contentArraySizeChanged();
    observe(file);
    emit contentChanged();
    emit arrangedObjectsChanged();
    return true;
}

bool RemoteFilesArrayController::addRemoteFiles(const std::vector<RemoteFilePtr>& files, Error* error) {
    PK_ASSERT_MAIN_THREAD();
    Error batchError;
    long duplicates = 0;
    // One refusal does not end the batch: of 5 files with 2 duplicates, the other 3 stay in the
    // list, yet the call returns false. A file whose identity appeared earlier in the same batch
    // counts as a duplicate as well.
    for (const RemoteFilePtr& file : files) {
        if (addRemoteFile(file, &batchError))
            continue;
        if (file)
            file->stop();
        if (batchError.is(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry))
            ++duplicates;
    }
    // The duplicate summary takes precedence over other failures; without duplicates, the last
    // failure in the batch is the one reported.
    if (duplicates > 0) {
        setError(error,
                 listError(PlovikErrorCode::General,
                           QStringLiteral("%1 files were rejected as duplicates").arg(duplicates),
                           QStringLiteral("Attempted download has the same URL as an existing download. "
                                          "Try removing existing downloads and try again.")));
        return false;
    }
    if (batchError) {
        setError(error, batchError);
        return false;
    }
    return true;
}

void RemoteFilesArrayController::removeRemoteFile(const RemoteFilePtr& listed) {
    PK_ASSERT_MAIN_THREAD();
    if (!listed)
        return;
    // A copy: the caller's reference may be the very element erased below.
    const RemoteFilePtr file = listed;
    // A record that is not listed is stopped too. A listed one is still connected at this point,
    // so a state change made by stop can be passed on while its row exists, unlike in
    // replaceRemoteFile.
    file->stop();
    const qsizetype index = contentIndexOf(file.get());
    if (index == NotFound)
        return;
    emit contentArraySizeAboutToChange();
    emit rowsAboutToBeRemoved(index, index);
    content_.erase(content_.begin() + index);
    unobserve(file);
    existingRemoteFiles_.remove(file->identity());
    emit rowsRemoved(index, index);
    emit contentArraySizeChanged();
    emit contentChanged();
    emit arrangedObjectsChanged();
    const auto selected = std::find(selection_.begin(), selection_.end(), file);
    if (selected != selection_.end()) {
        selection_.erase(selected);
        emit selectionChanged();
    }
}

bool RemoteFilesArrayController::replaceRemoteFile(const RemoteFilePtr& old, const RemoteFilePtr& next,
                                                   Error* error) {
    PK_ASSERT_MAIN_THREAD();
    const qsizetype row = old ? contentIndexOf(old.get()) : NotFound;
    // Replacing in place needs a listed old record and a new one not yet listed. Otherwise this
    // becomes a removal and an append: a null next or one already listed leaves old removed and
    // returns false, and an unlisted old puts next at the end.
    if (row == NotFound || !next || next == old || contentIndexOf(next.get()) != NotFound) {
        removeRemoteFile(old);
        return addRemoteFile(next, error);
    }
    const QString oldIdentity = old->identity();
    const QString nextIdentity = next->identity();
    // The new identity may equal the old one, as when a record is reloaded, but not that of a
    // third record. In that case old is removed all the same, so a caller that gets false must not
    // expect it back in the list.
    if (nextIdentity != oldIdentity && existingRemoteFiles_.contains(nextIdentity)) {
        removeRemoteFile(old);
        setError(error, listError(PlovikErrorCode::DuplicateEntry, QStringLiteral("Duplicate entry")));
        return false;
    }
    // A copy: the caller's reference may be the very element overwritten below.
    const RemoteFilePtr replaced = old;
    // Stopped once the list no longer follows it: its last state change, seen while it still
    // stood in the list, would count as the whole queue having ended (a failed record that the
    // browser's catch replaces, in a running queue, would stop the queue).
    unobserve(replaced);
    replaced->stop();
    // Removal comes before insertion: when both identities are equal, the reverse order would drop
    // the new record's identity from the set.
    existingRemoteFiles_.remove(oldIdentity);
    existingRemoteFiles_.insert(nextIdentity);
    content_[static_cast<size_t>(row)] = next;
    observe(next);
    // The number of rows is unchanged, so the size signals and the insert and remove signals are
    // not emitted.
    emit rowReplaced(row);
    emit contentChanged();
    emit arrangedObjectsChanged();
    const auto selected = std::find(selection_.begin(), selection_.end(), replaced);
    if (selected != selection_.end()) {
        *selected = next;
        emit selectionChanged();
    }
    return true;
}

bool RemoteFilesArrayController::reloadRemoteFile(const RemoteFilePtr& file, Error* error,
                                                  RemoteFilePtr* newVersion) {
    PK_ASSERT_MAIN_THREAD();
    // A record hidden by the filter can be reloaded as well, because indexOfRemoteFile falls back
    // to the content.
    if (!file || indexOfRemoteFile(file) == NotFound) {
        setError(error, listError(PlovikErrorCode::General,
                                  QStringLiteral("Remote File not found in content array.")));
        return false;
    }
    file->saveProgress(); // the copy starts from the latest state on disk; a failure leaves the last save
    RemoteFilePtr copy = file->copy();
    if (!replaceRemoteFile(file, copy, error))
        return false;
    if (newVersion)
        *newVersion = copy;
    return true;
}

// --- order -----------------------------------------------------------------------------------

std::vector<RemoteFilePtr> RemoteFilesArrayController::arrangedObjects() const {
    return filter_.apply(content_);
}

qsizetype RemoteFilesArrayController::indexOfRemoteFile(const RemoteFilePtr& file) const {
    if (!file)
        return NotFound;
    const std::vector<RemoteFilePtr> arranged = arrangedObjects();
    const auto found = std::find(arranged.begin(), arranged.end(), file);
    if (found != arranged.end())
        return found - arranged.begin();
    // For a record the filter hides, the answer is a content row and not an arranged position, so
    // a result other than NotFound does not prove that the record is shown.
    return contentIndexOf(file.get());
}

void RemoteFilesArrayController::moveObjectsInArrangedObjectsFromIndexes(
    const std::vector<qsizetype>& indexes, qsizetype target) {
    PK_ASSERT_MAIN_THREAD();
    std::vector<qsizetype> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const qsizetype arrangedCount = static_cast<qsizetype>(arrangedObjects().size());
    // Repeated and out-of-range indexes are dropped without an error. The target is clamped
    // instead, and a target equal to the arranged count means behind the last shown record.
    std::erase_if(sorted, [&](qsizetype index) { return index < 0 || index >= arrangedCount; });
    if (sorted.empty())
        return;

    // From the last record to the first, each lands just before the one moved before it.
    qsizetype position = std::clamp<qsizetype>(target, 0, arrangedCount);
    // Counts records already taken from at or after the target. Each was put in front of those
    // still waiting there and shifted them by one. With A B C D E, indexes 3 and 4 and target 1, E
    // moves first, giving A E B C D; D is now at 3 + 1 = 4 and moves to 1, giving A D E B C.
    qsizetype movedFromAbove = 0;
    for (auto index = sorted.rbegin(); index != sorted.rend(); ++index) {
        qsizetype from = *index;
        if (from < position) {
            // Taking out a record that stands before the target moves the target up by one. With A
            // B C D E, indexes 0 and 3 and target 2, D lands at 2, then A lands at 1, giving B A D
            // C E.
            --position;
        } else {
            from += movedFromAbove;
            ++movedFromAbove;
        }
        const qsizetype contentFrom = contentIndexOf(arrangedObjects().at(static_cast<size_t>(from)).get());
        moveContentRow(contentFrom, contentRowForArrangedMove(from, position));
    }
    emit arrangedObjectsChanged();
}

qsizetype RemoteFilesArrayController::contentRowForArrangedMove(qsizetype from,
                                                                qsizetype arrangedTarget) const {
    // Translates an arranged position, counted without the moving record, into a content row by
    // finding the shown record that is to follow it. With content A x B C and x hidden, moving A
    // to arranged position 1 puts it before C: C is at row 3, A's own removal shifts that to 2,
    // and the result is x B A C. With no shown record to follow, the last content row is used,
    // behind hidden ones too.
    std::vector<RemoteFilePtr> arranged = arrangedObjects();
    const RemoteFile* moving = arranged.at(static_cast<size_t>(from)).get();
    arranged.erase(arranged.begin() + from);
    if (arrangedTarget >= static_cast<qsizetype>(arranged.size()))
        return count() - 1;
    const qsizetype before = contentIndexOf(arranged[static_cast<size_t>(arrangedTarget)].get());
    return before > contentIndexOf(moving) ? before - 1 : before;
}

void RemoteFilesArrayController::moveContentRow(qsizetype from, qsizetype to) {
    if (from == to)
        return;
    // The signals count the destination before the row is taken out, as Qt's beginMoveRows does,
    // so a downward move names one row more: from 0 to 2 is announced as 3. The rotation shifts
    // the rows in between by one and keeps their order.
    const qsizetype destination = to > from ? to + 1 : to;
    emit rowsAboutToBeMoved(from, from, destination);
    const auto begin = content_.begin();
    if (to > from)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
    emit rowsMoved(from, from, destination);
    emit contentChanged();
}

RemoteFilePtr RemoteFilesArrayController::remoteFileWithIdentity(const QString& identity) const {
    // The set answers for unknown identities without a scan of the list.
    if (!existingRemoteFiles_.contains(identity))
        return nullptr;
    const auto found = std::find_if(content_.begin(), content_.end(),
                                    [&](const RemoteFilePtr& file) { return file->identity() == identity; });
    return found == content_.end() ? nullptr : *found;
}

qsizetype RemoteFilesArrayController::contentIndexOf(const RemoteFile* file) const {
    const auto found = std::find_if(content_.begin(), content_.end(),
                                    [file](const RemoteFilePtr& listed) { return listed.get() == file; });
    return found == content_.end() ? NotFound : found - content_.begin();
}

void RemoteFilesArrayController::setSelectedObjects(std::vector<RemoteFilePtr> selection) {
    // The selection is taken as given, without checking that its records are listed. Removing or
    // replacing a record later updates its entry here.
    PK_ASSERT_MAIN_THREAD();
    selection_ = std::move(selection);
    emit selectionChanged();
}

// --- observation -----------------------------------------------------------------------------

void RemoteFilesArrayController::observe(const RemoteFilePtr& file) {
    connect(file.get(), &RemoteFile::currentStateAboutToChange, this,
            &RemoteFilesArrayController::onChildStateAboutToChange);
    connect(file.get(), &RemoteFile::currentStateChanged, this,
            &RemoteFilesArrayController::onChildStateChanged);
    connect(file.get(), &RemoteFile::bundlePathChanged, this,
            &RemoteFilesArrayController::childBundlePathChanged);
}

void RemoteFilesArrayController::unobserve(const RemoteFilePtr& file) {
    disconnect(file.get(), nullptr, this, nullptr);
}

void RemoteFilesArrayController::onChildStateAboutToChange() {
    emit allChildStatesAboutToChange();
}

void RemoteFilesArrayController::onChildStateChanged() {
    emit allChildStatesChanged();
    // A state change can alter which records match the predicate; without a predicate the arranged
    // view does not depend on states.
    if (filter_.hasPredicate())
        emit arrangedObjectsChanged();
}

// --- counts ----------------------------------------------------------------------------------

int RemoteFilesArrayController::jobsInState(int state) const {
    return jobsInStates({state});
}

int RemoteFilesArrayController::jobsInStates(std::initializer_list<int> states) const {
    // Counts over content_, so records hidden by the filter are included.
    return static_cast<int>(
        std::count_if(content_.begin(), content_.end(), [states](const RemoteFilePtr& file) {
            return std::find(states.begin(), states.end(), file->currentState()) != states.end();
        }));
}

int RemoteFilesArrayController::runningJobs() const {
    return jobsInState(RF_RUNNING);
}

int RemoteFilesArrayController::pendingJobs() const {
    return jobsInStates({RF_INIT, RF_READYING, RF_READY});
}

int RemoteFilesArrayController::activeJobs() const {
    // Running records are counted here and in runningJobs alike: 2 running and 1 paused make 3
    // active, so the two counts must not be added up.
    return jobsInStates({RF_RUNNING, RF_PAUSED});
}

int RemoteFilesArrayController::failedJobs() const {
    return jobsInState(RF_FAILED);
}

int RemoteFilesArrayController::succeededJobs() const {
    return jobsInState(RF_SUCCEEDED);
}

} // namespace plovik
