#pragma once

#include "common/DownloadThreadPool.h"
#include "common/PendingAnswer.h"
#include "common/WorkQueue.h"
#include "engine/RemoteFile.h"
#include "queue/PKFolderChooser.h"
#include "queue/PKQueueSchedulerDelegate.h"
#include "queue/RemoteFilesArrayController.h"

#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace plovik {

class AuthenticationManager;
namespace test {
class PKQueueSchedulerSteps;
}

// Decides, pass by pass, what happens to every download in the list: readies new ones in the
// background a few at a time (begun in the list's order, and only a few ahead of the starts),
// starts ready ones until a target number run (a download readied here never before one queued
// for readying ahead of it), starts or pauses those the user picked, retries failed ones 11
// seconds after their failure, and turns three readying failures into a question for the user
// (credentials, the browser for an HTML page, a new folder).
//
// It owns no timer: its owner runs the passes, on the main thread, once a second. The passes and
// the paused and running sets belong to the main thread; readying runs on one process-wide queue
// of a few workers and waits for the main thread whenever it asks the user, one question at a
// time. Readying jobs keep the scheduler alive until they are done.
class PKQueueScheduler : public std::enable_shared_from_this<PKQueueScheduler> {
public:
    static constexpr qint64 retryDelayMilliseconds = 11000;
    // Downloads readied at once, each mostly waiting for its server's first answer; as many at
    // most are readied ahead of their start.
    static constexpr std::size_t readyingWidth = 6;
    // A download readied into memory holds no connection (RemoteFile::isHeldInMemory): it is not
    // counted against readyingWidth, so that those waiting for an earlier download's readying to
    // end do not keep the next ones from being readied. At most this many more are ahead in all.
    static constexpr std::size_t heldInMemoryAhead = 2 * readyingWidth;

    // auth defaults to the process's credential store; pool to the process's download threads.
    static std::shared_ptr<PKQueueScheduler> create(RemoteFilesArrayController& list,
                                                    quint64 targetConcurrency,
                                                    std::shared_ptr<PKQueueSchedulerDelegate> delegate,
                                                    std::shared_ptr<PKFolderChooser> folderChooser);
    static std::shared_ptr<PKQueueScheduler> create(RemoteFilesArrayController& list,
                                                    quint64 targetConcurrency,
                                                    std::shared_ptr<PKQueueSchedulerDelegate> delegate,
                                                    std::shared_ptr<PKFolderChooser> folderChooser,
                                                    AuthenticationManager& auth, DownloadThreadPool& pool);

    PKQueueScheduler(const PKQueueScheduler&) = delete;
    PKQueueScheduler& operator=(const PKQueueScheduler&) = delete;

    quint64 targetConcurrency() const { return targetConcurrency_; }
    void setTargetConcurrency(quint64 target) { targetConcurrency_ = target; }

    // Called on the main thread as a readying job ends after a pass held a ready download back for
    // an earlier one still being readied: another pass may start it now, not at the next tick.
    void setWhenHeldBackReadyingEnds(std::function<void()> call) {
        whenHeldBackReadyingEnds_ = std::move(call);
    }

    // Retry due failures, then start downloads up to the target.
    void invokeAutorunPass();
    // Queue new downloads for readying, then start the running set and pause the paused set.
    void invokeMaintenancePass();

    void addToPausedSet(const RemoteFilePtr& file);
    void addToRunningSet(const RemoteFilePtr& file);
    void clearSets();
    bool isInPausedSet(const RemoteFilePtr& file) const;
    bool isInRunningSet(const RemoteFilePtr& file) const;

    // True while the record is queued for readying or being readied, up to its job's last step on
    // the main thread, which turns it RF_READY and takes it out.
    bool isInReadyingQueue(const RemoteFilePtr& file) const;
    // True while any readying job of this scheduler is queued, running or waiting for that last
    // step.
    bool hasReadyingJobs() const;

    // Ends the scheduler's work for good, as the program quits: passes do nothing from now on,
    // readying jobs still queued are dropped and no question is asked any more, the download
    // being readied (its probe) and every download with a transfer thread are stopped, and the
    // event loop turns until that readying job and those threads have ended, at most timeout.
    // True when everything ended in time. Main thread.
    bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The first step of stop, without waiting: from now on nothing is readied or asked. For a
    // caller that cannot wait here (inside a question a readying job is waiting for).
    void requestStop();
    bool isStopped() const { return stopped_.load(); }

    // The process-wide readying queue, created on first use. Work still queued when the process
    // ends is dropped. To wait for the readying queued so far, queue a mark with afterQueued.
    static WorkQueue& readyingQueue();

private:
    // Tests reach single steps of the passes through it.
    friend class test::PKQueueSchedulerSteps;

    // The steps of the passes (main thread).
    void retryFailedDownloads();
    void startJobsUntilConcurrency(quint64 target);
    void sweepAndMakeReady();
    void updateRunningAndPausedJobs();
    bool resumeOrStartRemoteFile(const RemoteFilePtr& file);
    void makeReadyInBackgroundIfNeeded(const RemoteFilePtr& file);

    // Readying with its failure handling, on the readying queue: the first attempt goes on from
    // the RF_READYING that makeReadyInBackgroundIfNeeded set and, when it succeeds, answers true
    // and leaves the record's completeReadying to the job's last step on the main thread; a later
    // one (after a question to the user) readies the record again from the start, to its end.
    bool continueReadyingAndHandleFailures(const RemoteFilePtr& file);
    void makeReadyAndHandleFailures(const RemoteFilePtr& file);
    void handleReadyingFailure(const RemoteFilePtr& file, const Error& error);
    void promptUserForAuthCredentials(const RemoteFilePtr& file);
    void openHTMLPageInBrowser(const RemoteFilePtr& file);
    void attainAccessToBasePath(const RemoteFilePtr& file);

    // Sets of records by identity that neither keep a record alive nor mistake a new record for
    // one that has gone.
    using RecordSet = std::set<std::weak_ptr<RemoteFile>, std::owner_less<std::weak_ptr<RemoteFile>>>;

    PKQueueScheduler(RemoteFilesArrayController& list, quint64 targetConcurrency,
                     std::shared_ptr<PKQueueSchedulerDelegate> delegate,
                     std::shared_ptr<PKFolderChooser> folderChooser, AuthenticationManager& auth,
                     DownloadThreadPool& pool);

    // The list's content as the pass begins; empty once the list has gone.
    std::vector<RemoteFilePtr> contentSnapshot() const;
    // A download readied here whose readying ended before that of one queued ahead of it waits
    // for it, as it would behind a single readying worker.
    bool waitsForEarlierReadying(const RemoteFilePtr& file) const;
    // Queued for readying or ready, waiting for an automatic start: the sweep keeps no more than
    // readyingWidth so besides those ready in memory, and readyingWidth + heldInMemoryAhead in all.
    enum class Ahead { No, Readied, ReadiedInMemory };
    Ahead readyAhead(const RemoteFilePtr& file) const;
    void forgetReadyingTurn(const RemoteFilePtr& file);
    // The record's readying job has ended (main thread).
    void leaveReadyingQueue(const RemoteFilePtr& file);
    // Waits until every readying job queued before this record's has ended: questions to the user
    // come one at a time and in the list's order, as behind a single readying worker. False once
    // the scheduler has stopped.
    bool waitForQuestionTurn(const RemoteFilePtr& file);
    // Asks the folder chooser on the main thread and waits for its answer (none once stopped).
    std::optional<QUrl> askForFolder(const QString& message);
    void presentError(const Error& error);
    // During a stop: stops the records whose readying job began before the stop and only now
    // turned them to RF_READYING.
    void stopProbesBegunSince();
    void readyingJobEnded();

    quint64 targetConcurrency_;
    AuthenticationManager& authManager_;
    std::shared_ptr<PKQueueSchedulerDelegate> delegate_;
    std::shared_ptr<PKFolderChooser> folderChooser_;
    QPointer<RemoteFilesArrayController> remoteFilesArrayController_;
    DownloadThreadPool& concurrentDownloadQueue_;
    RecordSet pausedSet_;
    RecordSet runningSet_;
    // Records queued for readying or being readied, with their turn in that queue. Guarded by a
    // lock rather than a queue of its own: the sweep looks up every waiting record on every pass,
    // and a hop to another thread per record made a pass over thousands of them slow.
    mutable std::mutex readyingSetMutex_;
    std::map<const RemoteFile*, quint64> remoteFilesInReadyingQueue_;
    // Signalled, under readyingSetMutex_'s protection, as a readying job ends and at a stop.
    std::condition_variable readyingEnded_;
    std::set<quint64> turnsInReadying_;             // the same turns, the earliest first
    bool earlierTurnInReadying(quint64 turn) const; // under readyingSetMutex_
    quint64 nextReadyingTurn_ = 0;
    // The turns of records queued for readying here and not started since.
    std::map<std::weak_ptr<RemoteFile>, quint64, std::owner_less<std::weak_ptr<RemoteFile>>> readiedTurns_;

    std::function<void()> whenHeldBackReadyingEnds_;
    bool heldBackForReadying_ = false; // main thread

    std::atomic<bool> stopped_{false};
    // Folder and credential questions readying jobs wait for, answered as cancelled by a stop.
    using FolderAnswer = PendingAnswer<std::optional<QUrl>>;
    using CredentialAnswer = PendingAnswer<bool>;
    std::mutex questionsMutex_;
    std::vector<std::shared_ptr<FolderAnswer>> openQuestions_;
    std::vector<std::shared_ptr<CredentialAnswer>> openCredentialQuestions_;
};

} // namespace plovik
