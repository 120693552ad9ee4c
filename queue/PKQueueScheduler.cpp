#include "queue/PKQueueScheduler.h"

#include "common/Clock.h"
#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/PendingAnswer.h"
#include "credentials/AuthenticationManager.h"
#include "engine/HeldAnswer.h"
#include "queue/RetryRule.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <condition_variable>

namespace plovik {

namespace {

// A record as log lines show it: its class, address, URL (password masked) and state.
std::string describe(const RemoteFile& file) {
    return fmt::format("<{}: {}> {} state {}", file.metaObject()->className(),
                       static_cast<const void*>(&file), file.URL(), file.currentState());
}

std::string describe(const Error& error) {
    return fmt::format("{} ({} {})", error.localizedDescription(), error.domain(), error.code());
}

// Both sets are empty but for the window's commands: the look-up's weak reference, made and let go
// for every record of every pass, is then left out.
bool contains(const std::set<std::weak_ptr<RemoteFile>, std::owner_less<std::weak_ptr<RemoteFile>>>& set,
              const RemoteFilePtr& file) {
    return !set.empty() && set.count(file) > 0;
}

} // namespace

// --- creation --------------------------------------------------------------------------------

std::shared_ptr<PKQueueScheduler> PKQueueScheduler::create(RemoteFilesArrayController& list,
                                                           quint64 targetConcurrency,
                                                           std::shared_ptr<PKQueueSchedulerDelegate> delegate,
                                                           std::shared_ptr<PKFolderChooser> folderChooser) {
    return create(list, targetConcurrency, std::move(delegate), std::move(folderChooser),
                  AuthenticationManager::sharedManager(), DownloadThreadPool::shared());
}

std::shared_ptr<PKQueueScheduler> PKQueueScheduler::create(RemoteFilesArrayController& list,
                                                           quint64 targetConcurrency,
                                                           std::shared_ptr<PKQueueSchedulerDelegate> delegate,
                                                           std::shared_ptr<PKFolderChooser> folderChooser,
                                                           AuthenticationManager& auth,
                                                           DownloadThreadPool& pool) {
    return std::shared_ptr<PKQueueScheduler>(new PKQueueScheduler(
        list, targetConcurrency, std::move(delegate), std::move(folderChooser), auth, pool));
}

PKQueueScheduler::PKQueueScheduler(RemoteFilesArrayController& list, quint64 targetConcurrency,
                                   std::shared_ptr<PKQueueSchedulerDelegate> delegate,
                                   std::shared_ptr<PKFolderChooser> folderChooser,
                                   AuthenticationManager& auth, DownloadThreadPool& pool)
    : targetConcurrency_(targetConcurrency), authManager_(auth), delegate_(std::move(delegate)),
      folderChooser_(std::move(folderChooser)), remoteFilesArrayController_(&list),
      concurrentDownloadQueue_(pool) {}

WorkQueue& PKQueueScheduler::readyingQueue() {
    static WorkQueue queue("com.orrinlab.plovik2.readyingQueue", readyingWidth);
    return queue;
}

std::vector<RemoteFilePtr> PKQueueScheduler::contentSnapshot() const {
    if (!remoteFilesArrayController_)
        return {};
    return remoteFilesArrayController_->content();
}

// --- passes ----------------------------------------------------------------------------------

void PKQueueScheduler::invokeAutorunPass() {
    if (stopped_)
        return;
    retryFailedDownloads();
    startJobsUntilConcurrency(targetConcurrency_);
}

void PKQueueScheduler::invokeMaintenancePass() {
    if (stopped_)
        return;
    sweepAndMakeReady();
    updateRunningAndPausedJobs();
}

void PKQueueScheduler::addToPausedSet(const RemoteFilePtr& file) {
    runningSet_.erase(file);
    pausedSet_.insert(file);
}

void PKQueueScheduler::addToRunningSet(const RemoteFilePtr& file) {
    pausedSet_.erase(file);
    runningSet_.insert(file);
}

void PKQueueScheduler::clearSets() {
    pausedSet_.clear();
    runningSet_.clear();
}

bool PKQueueScheduler::isInPausedSet(const RemoteFilePtr& file) const {
    return contains(pausedSet_, file);
}

bool PKQueueScheduler::isInRunningSet(const RemoteFilePtr& file) const {
    return contains(runningSet_, file);
}

void PKQueueScheduler::retryFailedDownloads() {
    for (const RemoteFilePtr& file : contentSnapshot()) {
        // A download that has succeeded keeps the error that led there (its final file was already
        // complete) and a stopped one is over: reloading either would only start it again. Looked
        // at first, as it costs less than a copy of the error, and most of a long list is so.
        const int state = file->currentState();
        if (state == RF_SUCCEEDED || state == RF_STOPPED)
            continue;
        const Error error = file->error();
        if (!error)
            continue;
        // Its readying is still handling the failure (a question to the user, the browser): a
        // fresh copy now would ask again, and the answer would land beside it.
        if (isInReadyingQueue(file))
            continue;
        PKLogVerbose("Scheduler found file with error: {}", describe(error));
        if (!RetryRule::canMend(error)) {
            PKLogVerbose("Scheduler will not retry: another attempt would fail the same way");
            continue;
        }
        const QDateTime errorDate = file->errorDate();
        if (!errorDate.isValid())
            continue;
        if (!file->nextScheduledRun().isValid())
            file->setNextScheduledRun(errorDate.addMSecs(retryDelayMilliseconds));
        const QDateTime wakeTime = file->nextScheduledRun();
        if (Clock::now().msecsTo(wakeTime) > 0) {
            PKLogVerbose("Scheduler will wait until {}", wakeTime.toString(Qt::ISODateWithMs));
            continue;
        }
        const quint64 attempts = file->attemptNumber();
        PKLogVerbose("Scheduler will retry. This is attempt {}", attempts + 1);
        Error reloadError;
        RemoteFilePtr newVersion;
        if (!remoteFilesArrayController_->reloadRemoteFile(file, &reloadError, &newVersion))
            PKLogError("Error while trying to reload: {}", reloadError.localizedDescription());
        if (newVersion)
            newVersion->setAttemptNumber(attempts);
    }
}

void PKQueueScheduler::startJobsUntilConcurrency(quint64 target) {
    if (!remoteFilesArrayController_)
        return;
    const qint64 running = remoteFilesArrayController_->runningJobs();
    if (running == static_cast<qint64>(target))
        return;
    qint64 freeSlots = static_cast<qint64>(target) - running;
    for (const RemoteFilePtr& file : contentSnapshot()) {
        if (freeSlots <= 0)
            break;
        // Only these are started or resumed (resumeOrStart): the rest of the list is passed over
        // without a look at the sets or at readying.
        const int state = file->currentState();
        if (state != RF_READY && state != RF_PAUSED)
            continue;
        if (isInRunningSet(file) || isInPausedSet(file))
            continue;
        if (waitsForEarlierReadying(file)) {
            heldBackForReadying_ = true;
            continue;
        }
        if (resumeOrStartRemoteFile(file)) {
            PKLogVerbose("Scheduler started next job {}", file->fileName());
            --freeSlots;
        }
    }
}

// A download readied ahead of its start may keep its probe's answer open for its first range
// (HeldAnswer): readying runs ahead of the starts by as many downloads as are readied at once,
// fewer than the answers that can be held, so that each of them still finds its answer open,
// with room left for those of downloads just started whose first range has not taken it yet.
static_assert(PKQueueScheduler::readyingWidth < HeldAnswer::most);

// Readied or being readied, waiting for an automatic start: a download the user paused waits for
// the user, and one in the running set starts at once.
PKQueueScheduler::Ahead PKQueueScheduler::readyAhead(const RemoteFilePtr& file) const {
    // Most of a long list waits in RF_INIT, which is neither ready nor in the readying queue (a
    // record leaves it on the main thread before it is queued): every pass counts the whole list.
    const int state = file->currentState();
    if (state == RF_INIT || isInPausedSet(file) || isInRunningSet(file))
        return Ahead::No;
    if (isInReadyingQueue(file))
        return Ahead::Readied;
    if (state != RF_READY)
        return Ahead::No;
    return file->isHeldInMemory() ? Ahead::ReadiedInMemory : Ahead::Readied;
}

void PKQueueScheduler::sweepAndMakeReady() {
    const std::vector<RemoteFilePtr> files = contentSnapshot();
    std::size_t ahead = 0;
    std::size_t aheadInMemory = 0;
    for (const RemoteFilePtr& file : files) {
        const Ahead kind = readyAhead(file);
        ahead += kind == Ahead::Readied ? 1 : 0;
        aheadInMemory += kind == Ahead::ReadiedInMemory ? 1 : 0;
    }
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() != RF_INIT)
            continue;
        // A record waits in RF_INIT behind the others, so every sweep meets it again: with
        // thousands waiting, a warning for each of them on every pass would flood the log.
        if (isInReadyingQueue(file))
            continue;
        // The paused set starts nothing: readying its records ahead takes nothing from the others.
        const bool paused = isInPausedSet(file);
        if (!paused && (ahead >= readyingWidth || ahead + aheadInMemory >= readyingWidth + heldInMemoryAhead))
            continue;
        PKLogVerbose("Scheduler found file in RF_INIT state: {}", describe(*file));
        makeReadyInBackgroundIfNeeded(file);
        if (!paused && !isInRunningSet(file))
            ++ahead;
    }
}

void PKQueueScheduler::updateRunningAndPausedJobs() {
    if (runningSet_.empty() && pausedSet_.empty()) // as they are but for the window's commands
        return;
    for (const RemoteFilePtr& file : contentSnapshot()) {
        if (isInRunningSet(file)) {
            if (resumeOrStartRemoteFile(file))
                PKLogVerbose("Scheduler started queued job {}", file->fileName());
        } else if (isInPausedSet(file)) {
            file->pause();
        }
    }
}

bool PKQueueScheduler::resumeOrStartRemoteFile(const RemoteFilePtr& file) {
    if (!file->resumeOrStart(concurrentDownloadQueue_))
        return false;
    forgetReadyingTurn(file);
    file->setAttemptNumber(file->attemptNumber() + 1);
    return true;
}

// --- readying --------------------------------------------------------------------------------

bool PKQueueScheduler::isInReadyingQueue(const RemoteFilePtr& file) const {
    std::lock_guard lock(readyingSetMutex_);
    return remoteFilesInReadyingQueue_.count(file.get()) > 0;
}

bool PKQueueScheduler::waitsForEarlierReadying(const RemoteFilePtr& file) const {
    std::lock_guard lock(readyingSetMutex_);
    const auto readied = readiedTurns_.find(file);
    return readied != readiedTurns_.end() && earlierTurnInReadying(readied->second);
}

bool PKQueueScheduler::earlierTurnInReadying(quint64 turn) const {
    return !turnsInReadying_.empty() && *turnsInReadying_.begin() < turn;
}

bool PKQueueScheduler::waitForQuestionTurn(const RemoteFilePtr& file) {
    std::unique_lock lock(readyingSetMutex_);
    const auto own = remoteFilesInReadyingQueue_.find(file.get());
    const quint64 turn = own == remoteFilesInReadyingQueue_.end() ? 0 : own->second;
    readyingEnded_.wait(lock, [&] { return stopped_.load() || !earlierTurnInReadying(turn); });
    return !stopped_.load();
}

void PKQueueScheduler::forgetReadyingTurn(const RemoteFilePtr& file) {
    std::lock_guard lock(readyingSetMutex_);
    readiedTurns_.erase(file);
    std::erase_if(readiedTurns_, [](const auto& entry) { return entry.first.expired(); });
}

void PKQueueScheduler::makeReadyInBackgroundIfNeeded(const RemoteFilePtr& file) {
    if (stopped_)
        return;
    if (isInReadyingQueue(file)) {
        PKLogWarn("RemoteFile {} is already scheduled to make ready. We will not add it again.",
                  describe(*file));
        return;
    }
    // The record turns to RF_READYING here, on the main thread, so that its job begins the probe
    // at once instead of waiting for the main thread first.
    if (!file->beginReadying())
        return;
    {
        std::lock_guard lock(readyingSetMutex_);
        const quint64 turn = nextReadyingTurn_++;
        remoteFilesInReadyingQueue_.emplace(file.get(), turn);
        turnsInReadying_.insert(turn);
        // Noted before the job runs: the record is ready before its job has ended.
        readiedTurns_[file] = turn;
    }
    PKLogVerbose("Remote file {} scheduled to make ready", describe(*file));
    readyingQueue().async([self = shared_from_this(), file]() mutable {
        bool readied = false;
        if (!self->stopped_) {
            PKLogVerbose("Remote file {} set to make ready", describe(*file));
            readied = self->continueReadyingAndHandleFailures(file);
            // A failed readying is an attempt too: counted, a failed download's attempts are
            // numbered from 1 and grow with each retry, whether its probe or its transfer failed.
            if (file->currentState() == RF_FAILED)
                file->setAttemptNumber(file->attemptNumber() + 1);
        }
        // One step on the main thread ends the job: the record turns RF_READY there and leaves the
        // readying set together, so that no pass finds it out of the set and not yet ready (and
        // starts one readied after it first), and the worker goes on to the next job without a
        // wait. The last references to the scheduler and to the record may be these (the list may
        // have let the record go meanwhile: a page that moved to the browser, a run that ended);
        // they go on the main thread, where the scheduler's list pointer and delegate live. Dropped
        // here, the record's deletion would be queued for the main thread instead, and a process
        // ending before its event loop turns again would never run it: the step below, by
        // contrast, is destroyed with the application's queue if it never runs, and its
        // references with it.
        RunOnMainThreadAsync([keptScheduler = std::move(self), keptFile = std::move(file), readied] {
            if (readied)
                keptFile->completeReadying();
            keptScheduler->leaveReadyingQueue(keptFile);
            keptScheduler->readyingJobEnded();
        });
    });
}

void PKQueueScheduler::leaveReadyingQueue(const RemoteFilePtr& file) {
    {
        std::lock_guard lock(readyingSetMutex_);
        const auto own = remoteFilesInReadyingQueue_.find(file.get());
        if (own != remoteFilesInReadyingQueue_.end()) {
            turnsInReadying_.erase(own->second);
            remoteFilesInReadyingQueue_.erase(own);
        }
    }
    readyingEnded_.notify_all();
}

bool PKQueueScheduler::continueReadyingAndHandleFailures(const RemoteFilePtr& file) {
    const PKAuthTokenPtr token = authManager_.getCredentialsForURL(file->URL());
    Error error;
    if (file->continueReadyingWithoutCompleting(token, &error))
        return true;
    handleReadyingFailure(file, error);
    return false;
}

void PKQueueScheduler::makeReadyAndHandleFailures(const RemoteFilePtr& file) {
    const PKAuthTokenPtr token = authManager_.getCredentialsForURL(file->URL());
    Error error;
    if (!file->makeReadyAndBlock(token, &error))
        handleReadyingFailure(file, error);
}

void PKQueueScheduler::handleReadyingFailure(const RemoteFilePtr& file, const Error& error) {
    if (error.domain() != ErrorDomain::remoteFile())
        return;
    if (error.code() == RemoteFileErrorCode::kRemoteFileAuthentication) {
        PKLogInfo("Encountered kRemoteFileAuthenticationErrorCode");
        promptUserForAuthCredentials(file);
    } else if (error.code() == RemoteFileErrorCode::HTMLPage) {
        PKLogInfo("Encountered HTMLPageErrorCode");
        openHTMLPageInBrowser(file);
    } else if (error.code() == RemoteFileErrorCode::NoAccessToBasePath) {
        PKLogInfo("Encountered NoAccessToBasePathErrorCode");
        attainAccessToBasePath(file);
    }
}

void PKQueueScheduler::promptUserForAuthCredentials(const RemoteFilePtr& file) {
    const QUrl url = file->URL();
    // The prompt opens on the main thread and answers through its completion; this readying job
    // waits here for it, and a stop ends the wait as a cancel.
    if (!waitForQuestionTurn(file))
        return;
    const auto pending = std::make_shared<CredentialAnswer>();
    {
        std::lock_guard lock(questionsMutex_);
        if (stopped_)
            return;
        openCredentialQuestions_.push_back(pending);
    }
    RunOnMainThreadAsync([self = shared_from_this(), url, pending] {
        if (self->stopped_) {
            pending->cancel();
            return;
        }
        self->authManager_.promptUserForCredentialsForURL(
            url, [pending](bool confirmed) { pending->answer(confirmed); });
    });
    const std::optional<bool> confirmed = pending->wait();
    {
        std::lock_guard lock(questionsMutex_);
        std::erase(openCredentialQuestions_, pending);
    }
    if (confirmed.value_or(false) && !stopped_)
        makeReadyAndHandleFailures(file);
}

void PKQueueScheduler::openHTMLPageInBrowser(const RemoteFilePtr& file) {
    if (!delegate_ || !waitForQuestionTurn(file))
        return;
    RemoteFilePtr replacement;
    const quint64 result = delegate_->openBrowserFor(file, &replacement);
    if (result == PKBrowserEndReason::MovedToFreeWindow) {
        RunOnMainThreadSync([&] {
            if (remoteFilesArrayController_)
                remoteFilesArrayController_->removeRemoteFile(file);
        });
    } else if (result == PKBrowserEndReason::CapturedDownload) {
        PKLogDebug("Browser got us a new remote file {}",
                   replacement ? describe(*replacement) : std::string("(none)"));
        RunOnMainThreadSync([&] {
            if (!remoteFilesArrayController_)
                return;
            Error error;
            if (!remoteFilesArrayController_->replaceRemoteFile(file, replacement, &error))
                presentError(error);
        });
    }
    // A capture the list refused is let go on the main thread, as the record is.
    if (replacement)
        RunOnMainThreadAsync([keptReplacement = std::move(replacement)] {});
}

void PKQueueScheduler::attainAccessToBasePath(const RemoteFilePtr& file) {
    if (!folderChooser_ || !waitForQuestionTurn(file))
        return;
    const QString message =
        QStringLiteral(
            "This file %1 has been moved out of a directory Plovik knows. Please reselect a download folder.")
            .arg(file->fileName());
    const std::optional<QUrl> folder = askForFolder(message);
    if (!folder || stopped_)
        return;
    Error error;
    if (!file->moveBundleTo(*folder, &error)) {
        RunOnMainThreadSync([&] { presentError(error); });
        return;
    }
    makeReadyAndHandleFailures(file);
}

std::optional<QUrl> PKQueueScheduler::askForFolder(const QString& message) {
    const auto pending = std::make_shared<FolderAnswer>();
    {
        std::lock_guard lock(questionsMutex_);
        if (stopped_)
            return std::nullopt;
        openQuestions_.push_back(pending);
    }
    RunOnMainThreadAsync([self = shared_from_this(), message, pending] {
        if (self->stopped_) {
            pending->cancel();
            return;
        }
        self->folderChooser_->chooseFolder(
            message, QStringLiteral("Save to.."),
            [pending](std::optional<QUrl> folder) { pending->answer(folder); });
    });
    const std::optional<std::optional<QUrl>> answer = pending->wait();
    {
        std::lock_guard lock(questionsMutex_);
        std::erase(openQuestions_, pending);
    }
    return answer ? *answer : std::nullopt;
}

void PKQueueScheduler::readyingJobEnded() {
    if (std::exchange(heldBackForReadying_, false) && !stopped_ && whenHeldBackReadyingEnds_)
        whenHeldBackReadyingEnds_();
}

// --- stopping --------------------------------------------------------------------------------

bool PKQueueScheduler::hasReadyingJobs() const {
    std::lock_guard lock(readyingSetMutex_);
    return !remoteFilesInReadyingQueue_.empty();
}

void PKQueueScheduler::requestStop() {
    // First, so that a job let go by an answer below finds the queue stopped.
    {
        std::lock_guard lock(questionsMutex_);
        stopped_.store(true);
        for (const std::shared_ptr<FolderAnswer>& question : openQuestions_)
            question->cancel();
        for (const std::shared_ptr<CredentialAnswer>& question : openCredentialQuestions_)
            question->cancel();
    }
    {
        std::lock_guard lock(readyingSetMutex_); // a waiter between its check and its sleep sees it
    }
    readyingEnded_.notify_all();
    if (delegate_)
        delegate_->cancelQuestions();
}

bool PKQueueScheduler::stop(std::chrono::milliseconds timeout) {
    requestStop();
    // Stopping ends a probe in flight and a transfer (whose thread then ends); a paused download
    // keeps its thread until it is stopped.
    for (const RemoteFilePtr& file : contentSnapshot()) {
        const int state = file->currentState();
        if (state == RF_READYING || state == RF_RUNNING || state == RF_PAUSED)
            file->stop();
    }
    // The jobs hand their last steps to the main thread: it keeps turning while they end. A job
    // that began just before the stop turns its record to RF_READYING in one of those steps: its
    // probe is stopped as soon as it shows.
    // A transfer thread ends before the main thread has taken its download's end: that step too.
    const auto ended = [this] {
        return !hasReadyingJobs() && concurrentDownloadQueue_.activeCount() == 0 &&
               !RemoteFile::transferEndsOnTheirWay();
    };
    QElapsedTimer waited;
    waited.start();
    // The main thread sleeps until a step is posted to it, a pool thread's work ends (which posts
    // nothing) or the time is up. Turning without a wait held the core the ending thread had been
    // woken on, until the kernel's next tick let it run. The pool's idle threads are not joined:
    // they hold nothing, and end on their own or with the pool.
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    const std::function<void()> previousCall = concurrentDownloadQueue_.exchangeWorkEndedCall([dispatcher] {
        if (dispatcher)
            dispatcher->wakeUp();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // never before the time
    deadline.start(timeout);
    while (!ended() && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        stopProbesBegunSince();
    }
    concurrentDownloadQueue_.exchangeWorkEndedCall(previousCall);
    if (!ended()) {
        PKLogWarn("The scheduler stopped with work still running after {} ms", waited.elapsed());
        return false;
    }
    return true;
}

void PKQueueScheduler::stopProbesBegunSince() {
    if (!hasReadyingJobs())
        return;
    for (const RemoteFilePtr& file : contentSnapshot())
        if (file->currentState() == RF_READYING && isInReadyingQueue(file))
            file->stop();
}

void PKQueueScheduler::presentError(const Error& error) {
    if (delegate_)
        delegate_->presentError(error);
    else
        PKLogError("{}", describe(error));
}

} // namespace plovik
