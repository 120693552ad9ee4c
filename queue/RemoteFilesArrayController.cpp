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

RemoteFilesArrayController::RemoteFilesArrayController(QObject* parent) : QObject(parent) {}

RemoteFilesArrayController::~RemoteFilesArrayController() {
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
    if (existingRemoteFiles_.contains(identity)) {
        setError(error, listError(PlovikErrorCode::DuplicateEntry, QStringLiteral("Duplicate entry")));
        return false;
    }
    emit contentArraySizeAboutToChange();
    content_.push_back(file);
    existingRemoteFiles_.insert(identity);
    emit contentArraySizeChanged();
    observe(file);
    emit arrangedObjectsChanged();
    return true;
}

bool RemoteFilesArrayController::addRemoteFiles(const std::vector<RemoteFilePtr>& files, Error* error) {
    PK_ASSERT_MAIN_THREAD();
    Error batchError;
    long duplicates = 0;
    for (const RemoteFilePtr& file : files) {
        if (addRemoteFile(file, &batchError))
            continue;
        if (file)
            file->stop();
        if (batchError.is(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry))
            ++duplicates;
    }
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
    file->stop();
    const qsizetype index = contentIndexOf(file.get());
    if (index == NotFound)
        return;
    emit contentArraySizeAboutToChange();
    content_.erase(content_.begin() + index);
    unobserve(file);
    existingRemoteFiles_.remove(file->identity());
    emit contentArraySizeChanged();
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
    // The replacement takes the old record's place in the content itself, so that it lands there
    // also when the filter hides either record (moving "the last arranged record" would then move
    // some other one).
    const qsizetype place = contentIndexOf(old.get());
    removeRemoteFile(old);
    if (!addRemoteFile(next, error))
        return false;
    if (place != NotFound && place < count() - 1) {
        std::rotate(content_.begin() + place, content_.end() - 1, content_.end());
        emit arrangedObjectsChanged();
    }
    return true;
}

bool RemoteFilesArrayController::reloadRemoteFile(const RemoteFilePtr& file, Error* error,
                                                  RemoteFilePtr* newVersion) {
    PK_ASSERT_MAIN_THREAD();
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
    if (!filter_)
        return content_;
    std::vector<RemoteFilePtr> arranged;
    for (const RemoteFilePtr& file : content_)
        if (filter_(*file))
            arranged.push_back(file);
    return arranged;
}

qsizetype RemoteFilesArrayController::indexOfRemoteFile(const RemoteFilePtr& file) const {
    if (!file)
        return NotFound;
    const std::vector<RemoteFilePtr> arranged = arrangedObjects();
    const auto found = std::find(arranged.begin(), arranged.end(), file);
    if (found != arranged.end())
        return found - arranged.begin();
    return contentIndexOf(file.get());
}

void RemoteFilesArrayController::moveObjectsInArrangedObjectsFromIndexes(
    const std::vector<qsizetype>& indexes, qsizetype target) {
    PK_ASSERT_MAIN_THREAD();
    std::vector<qsizetype> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const qsizetype arrangedCount = static_cast<qsizetype>(arrangedObjects().size());
    std::erase_if(sorted, [&](qsizetype index) { return index < 0 || index >= arrangedCount; });
    if (sorted.empty())
        return;

    qsizetype position = std::clamp<qsizetype>(target, 0, arrangedCount);
    qsizetype movedFromAbove = 0;
    for (auto index = sorted.rbegin(); index != sorted.rend(); ++index) {
        if (*index < position) {
            RemoteFilePtr file = takeArrangedObjectAt(*index);
            --position;
            insertAtArrangedIndex(file, position);
        } else {
            RemoteFilePtr file = takeArrangedObjectAt(*index + movedFromAbove);
            insertAtArrangedIndex(file, position);
            ++movedFromAbove;
        }
    }
    emit arrangedObjectsChanged();
}

RemoteFilePtr RemoteFilesArrayController::takeArrangedObjectAt(qsizetype index) {
    RemoteFilePtr file = arrangedObjects().at(static_cast<size_t>(index));
    content_.erase(content_.begin() + contentIndexOf(file.get()));
    return file;
}

void RemoteFilesArrayController::insertAtArrangedIndex(const RemoteFilePtr& file, qsizetype index) {
    const std::vector<RemoteFilePtr> arranged = arrangedObjects();
    if (index >= static_cast<qsizetype>(arranged.size())) {
        content_.push_back(file);
        return;
    }
    content_.insert(content_.begin() + contentIndexOf(arranged[static_cast<size_t>(index)].get()), file);
}

qsizetype RemoteFilesArrayController::contentIndexOf(const RemoteFile* file) const {
    const auto found = std::find_if(content_.begin(), content_.end(),
                                    [file](const RemoteFilePtr& listed) { return listed.get() == file; });
    return found == content_.end() ? NotFound : found - content_.begin();
}

void RemoteFilesArrayController::setFilterPredicate(FilterPredicate predicate) {
    PK_ASSERT_MAIN_THREAD();
    filter_ = std::move(predicate);
    emit arrangedObjectsChanged();
}

void RemoteFilesArrayController::setSelectedObjects(std::vector<RemoteFilePtr> selection) {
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
}

void RemoteFilesArrayController::unobserve(const RemoteFilePtr& file) {
    disconnect(file.get(), nullptr, this, nullptr);
}

void RemoteFilesArrayController::onChildStateAboutToChange() {
    emit allChildStatesAboutToChange();
}

void RemoteFilesArrayController::onChildStateChanged() {
    emit allChildStatesChanged();
    if (filter_)
        emit arrangedObjectsChanged();
}

// --- counts ----------------------------------------------------------------------------------

int RemoteFilesArrayController::jobsInState(int state) const {
    return jobsInStates({state});
}

int RemoteFilesArrayController::jobsInStates(std::initializer_list<int> states) const {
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
    return jobsInStates({RF_RUNNING, RF_PAUSED});
}

int RemoteFilesArrayController::failedJobs() const {
    return jobsInState(RF_FAILED);
}

int RemoteFilesArrayController::succeededJobs() const {
    return jobsInState(RF_SUCCEEDED);
}

} // namespace plovik
