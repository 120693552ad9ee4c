/*
 * Turns list changes, timer ticks and user commands into window states, scheduler passes and
 * session saves. A change in the list goes through listChanged, which leads to a posted look at
 * the window state, and separately requests a coalesced scheduler pass; the one-second tick runs
 * the same passes directly. Bulk edits go through asOneChange, whose depth counter and two flags
 * fold the saves and state looks into one of each at the end. The scheduler exists only from
 * windowDidLoad on, and the pause, resume and start commands use it without a null check, so the
 * window has to be loaded before them. Readying jobs reach the view through SchedulerDelegate.
 */
#include "window/QueueWindowController.h"

#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/PendingAnswer.h"
#include "common/States.h"
#include "credentials/AuthenticationManager.h"
#include "engine/CURLRemoteFile.h"
#include "engine/ProgressSaveQueue.h"
#include "input/PKPasteboardExtractor.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueScheduler.h"
#include "queue/QuitAndSleepManager.h"
#include "queue/RemoteFilesArrayController.h"
#include "window/AddSheetModel.h"
#include "window/AutomaticTermination.h"
#include "window/PKUserInput.h"
#include "window/QueueSessionArchive.h"
#include "window/QueueSessionLock.h"
#include "window/QueueWindowStateRule.h"
#include "window/QueueWindowView.h"
#include "window/TargetRows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace plovik {

namespace {

UserDefaults& defaultsOf(const QueueWindowController::Services& services) {
    return services.defaults ? *services.defaults : UserDefaults::standard();
}

AutomaticTermination& terminationOf(const QueueWindowController::Services& services) {
    return services.termination ? *services.termination : AutomaticTermination::shared();
}

// Errors built here share one domain and code; only the description and suggestion tell them
// apart.
Error windowError(const QString& description, const QString& suggestion = {}) {
    return Error(ErrorDomain::plovik(), PlovikErrorCode::General, description, suggestion);
}

} // namespace

// The scheduler keeps its delegate alive for as long as readying jobs run, which may outlast the
// controller; this hands the calls on to the main thread while the controller exists. A readying
// job waits for the browser's answer without holding up the main thread, and the controller's
// shutdown ends every such wait.
class QueueWindowController::SchedulerDelegate : public PKQueueSchedulerDelegate,
                                                 public std::enable_shared_from_this<SchedulerDelegate> {
public:
    explicit SchedulerDelegate(QueueWindowController* controller) : controller_(controller) {}

    // Blocks the calling thread until the view's callback answers or the wait is cancelled. A
    // cancelled wait reads as Closed.
    quint64 openBrowserFor(const RemoteFilePtr& file, RemoteFilePtr* replacement) override {
        const auto pending = std::make_shared<PendingAnswer<BrowserEnd>>();
        // Registered before anything is posted: a job that arrives after cancelQuestions is turned
        // away here instead of starting a wait that nothing would end.
        if (!track(pending))
            return PKBrowserEndReason::Closed;
        // The task holds the delegate and the pending answer by shared pointer, so both still
        // exist when it runs. If the controller has gone by then, cancelling wakes the waiting
        // job.
        RunOnMainThreadAsync([self = shared_from_this(), file, pending] {
            if (!self->controller_) {
                pending->cancel();
                return;
            }
            // The callback captures only the shared pending answer, so a view that answers after
            // the cancellation still reaches a live object.
            self->controller_->view().openBrowserFor(file, [pending](quint64 reason, RemoteFilePtr caught) {
                pending->answer({reason, std::move(caught)});
            });
        });
        const std::optional<BrowserEnd> end = pending->wait();
        untrack(pending);
        const quint64 reason = end ? end->reason : PKBrowserEndReason::Closed;
        PKLogInfo("Browser modal ended for reason: {}", reason);
        // The caller's replacement is written only when an answer came; after a cancellation it
        // keeps its earlier value.
        if (end && replacement)
            *replacement = end->replacement;
        return reason;
    }

    // Does not wait for the main thread; the error is dropped if the controller is gone when the
    // task runs.
    void presentError(const Error& error) override {
        RunOnMainThreadAsync([self = shared_from_this(), error] {
            if (self->controller_)
                self->controller_->view().presentError(error);
        });
    }

    // Ends the waits of readying jobs as if the browser had been closed, now and from now on.
    void cancelQuestions() override {
        std::lock_guard lock(mutex_);
        // The flag and the list change under one mutex, so a wait is either registered already and
        // cancelled below, or finds the flag set and is refused by track.
        cancelled_ = true;
        for (const auto& pending : pending_)
            pending->cancel();
        pending_.clear();
    }

private:
    struct BrowserEnd {
        quint64 reason = PKBrowserEndReason::Closed;
        RemoteFilePtr replacement;
    };
    using Pending = std::shared_ptr<PendingAnswer<BrowserEnd>>;

    bool track(const Pending& pending) {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return false;
        pending_.push_back(pending);
        return true;
    }
    void untrack(const Pending& pending) {
        // Finds nothing to erase when cancelQuestions has already emptied the list.
        std::lock_guard lock(mutex_);
        std::erase(pending_, pending);
    }

    // Read on the main thread only.
    QPointer<QueueWindowController> controller_;
    // Guards cancelled_ and pending_, which readying jobs and the cancelling thread both touch.
    std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<Pending> pending_;
};

// The base class is initialised first, so it can still read the services parameter; after that the
// parameter is moved from. The sleep manager therefore takes services_.power, which relies on
// services_ being declared before quitSleepManager_ in the class.
QueueWindowController::QueueWindowController(RemoteFilesArrayController& list, QueueWindowView& view,
                                             Services services, QObject* parent)
    : DockHidingMixinWindowController(list, view, defaultsOf(services), terminationOf(services), parent),
      services_(std::move(services)), currentState_(QW_IDLE),
      quitSleepManager_(std::make_unique<QuitAndSleepManager>(services_.power)) {}

// Runs while the members still exist; the list, which is held by reference, has to outlive the
// controller because its running downloads are saved here.
QueueWindowController::~QueueWindowController() {
    shutDown();
}

void QueueWindowController::shutDown() {
    // The flag is set before any work: stopping the scheduler turns the event loop, and a second
    // call arriving from there has to return at once.
    if (std::exchange(shutDown_, true))
        return;
    // Stopping ends the transfers: what they have written is kept first. It turns the event loop
    // while the last readying steps reach the main thread.
    if (scheduler_ && QCoreApplication::instance()) {
        saveAllProgress();
        scheduler_->stop();
    } else if (schedulerDelegate_) {
        // Without an application object there is no event loop for stop() to turn, so only the
        // waiting jobs are released.
        schedulerDelegate_->cancelQuestions();
    }
}

// --- loading ---------------------------------------------------------------------------------

void QueueWindowController::windowDidLoad() {
    DockHidingMixinWindowController::windowDidLoad();
    // Connected before the restore, so that restored records lead to a look at the window state. A
    // scheduler pass requested before the scheduler exists is harmless to the order here, since
    // runSchedulerPasses returns early on a null scheduler_.
    observeStateChanges();
    // A front end that already took the lock gets true again from the same lock object.
    if (services_.persistsSession && !lockSavedSession()) {
        // The other process saves it; this one runs without it rather than overwrite it.
        PKLogError("The saved queue is in use by process {}", savedSessionOwner());
        view().presentError(
            windowError(QStringLiteral("The saved queue is in use by another Plovik (process %1).")
                            .arg(savedSessionOwner()),
                        QStringLiteral("Downloads added now are not kept when Plovik quits.")));
        // Clearing the flag skips the restore and the registration below. Without the registration
        // nothing sets batchChangedSession_, so asOneChange does not write the session either.
        services_.persistsSession = false;
    }
    if (services_.persistsSession) {
        // The order matters: restoring before registering keeps the incoming records from
        // triggering saves of their own, and the one save in between writes the list as it stands
        // after the restore, without the records that were left out.
        restoreUIState();
        saveUIState();
        registerForUIStateSaving();
    }
    schedulerDelegate_ = std::make_shared<SchedulerDelegate>(this);
    AuthenticationManager& auth = services_.auth ? *services_.auth : AuthenticationManager::sharedManager();
    DownloadThreadPool& pool = services_.pool ? *services_.pool : DownloadThreadPool::shared();
    // The concurrency of 1 is only a starting value: runSchedulerPasses sets the configured one
    // before each automatic pass.
    scheduler_ = PKQueueScheduler::create(remoteFilesArrayController(), 1, schedulerDelegate_,
                                          services_.folderChooser, auth, pool);
    // The callback holds a QPointer because the scheduler is shared and may outlive this
    // controller.
    scheduler_->setWhenHeldBackReadyingEnds([self = QPointer<QueueWindowController>(this)] {
        if (self)
            self->schedulerPasses_.request();
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QueueWindowController::shutDown);
}

void QueueWindowController::observeStateChanges() {
    RemoteFilesArrayController& list = remoteFilesArrayController();
    // Additions and removals announce a change of the arranged objects too.
    connect(&list, &RemoteFilesArrayController::allChildStatesChanged, this, [this] { listChanged(); });
    // listChanged checks for an open batch itself, while the scheduler requests connected below
    // need no such check, since however many are made they end in one pass.
    connect(&list, &RemoteFilesArrayController::arrangedObjectsChanged, this, [this] { listChanged(); });
    // Each announced state is itself looked at again later, so one transition can follow another
    // until the rule finds none.
    connect(this, &QueueWindowController::currentStateChanged, this, [this] { stateChangeObserved(); });
    // A download that ends, becomes ready or is added need not wait for the next tick to free or
    // take a slot: with many short downloads the tick alone would leave connections idle.
    connect(&list, &RemoteFilesArrayController::allChildStatesChanged, this,
            [this] { schedulerPasses_.request(); });
    connect(&list, &RemoteFilesArrayController::arrangedObjectsChanged, this,
            [this] { schedulerPasses_.request(); });
}

void QueueWindowController::listChanged() {
    // Each look at the states counts over the whole list: a batch gets one look, at its end.
    if (batchDepth_ > 0) {
        // Read and cleared by asOneChange when the outermost batch ends.
        batchChangedList_ = true;
        return;
    }
    stateChangeObserved();
}

// Posts the look at the state instead of taking it here, so the code that made the change finishes
// first and the counts are those of the later moment. The QPointer covers a controller destroyed
// before the task runs.
void QueueWindowController::stateChangeObserved() {
    DockHidingMixinWindowController::stateChangeObserved();
    QPointer<QueueWindowController> self(this);
    RunOnMainThreadAsync([self] {
        if (self)
            self->updateCurrentState();
    });
}

// --- window state ----------------------------------------------------------------------------

void QueueWindowController::setCurrentState(int state) {
    PK_ASSERT_MAIN_THREAD();
    // A state for which the rule gives no control leaves the shown one as it is.
    if (const std::optional<QueueWindowStateRule::Control> control = QueueWindowStateRule::control(state))
        view().setStartStopControl(control->label, control->on);
    // The new state is stored before the signal goes out, so a slot that asks currentState() sees
    // it. The signal is sent even when the state is the same as before; the add sheet's answers
    // rely on that to have the state looked at again.
    const int previous = currentState_;
    currentState_ = state;
    emit currentStateChanged(state, previous);
}

void QueueWindowController::updateCurrentState() {
    // A look skipped here is not queued for later; the next list or state change brings a new one.
    if (pauseStateTransitions_) {
        PKLogVerbose("Skip state transitions for now, since flag is set");
        return;
    }
    const RemoteFilesArrayController& list = remoteFilesArrayController();
    const QueueWindowStateRule::Counts counts{list.pendingJobs(), list.activeJobs(), list.failedJobs()};
    const auto transition = QueueWindowStateRule::transition(currentState_, counts);
    if (!transition)
        return;
    // The state is set before the notification, so whatever the view does in response meets the
    // new state.
    setCurrentState(transition->next);
    if (transition->allDownloadsFinished)
        allDownloadsFinished();
}

// Limits the value while it is still 64 bits wide, so a huge setting cannot wrap when narrowed to
// int. A stored 0 or -3 gives 1, 4 stays 4, and 5000000 becomes 1048576, which is 1 << 20.
int QueueWindowController::concurrency() const {
    const qint64 stored = services_.concurrency ? *services_.concurrency
                                                : defaults().integer(SettingsKey::defaultConcurrency());
    return stored < 1 ? 1 : static_cast<int>(std::min<qint64>(stored, 1 << 20));
}

bool QueueWindowController::schedulerIsActive() const {
    return currentState_ == QW_RUNNING;
}

// Pausing puts every listed download into the paused set, also those the filter hides. Starting,
// from whichever other state, clears the scheduler's sets, so earlier pauses and resumes of single
// downloads no longer count. The maintenance pass at the end follows at once instead of waiting
// for the next tick.
void QueueWindowController::toggleAutorun() {
    if (currentState_ == QW_RUNNING) {
        for (const RemoteFilePtr& file : remoteFilesArrayController().content())
            scheduler_->addToPausedSet(file);
        setCurrentState(QW_PAUSED);
    } else {
        scheduler_->clearSets();
        setCurrentState(QW_RUNNING);
    }
    scheduler_->invokeMaintenancePass();
}

// Reached both from the tick and from the coalesced request, which may come before the scheduler
// has been created.
void QueueWindowController::runSchedulerPasses() {
    if (!scheduler_)
        return;
    if (currentState_ == QW_RUNNING) {
        // While the pass runs, updateCurrentState returns without acting, so it cannot judge the
        // queue by counts taken halfway. The look that asOneChange asks for at its end is posted,
        // and so comes after the flag is cleared.
        pauseStateTransitions_ = true;
        // Read anew for each pass, so a changed setting takes effect without a restart.
        scheduler_->setTargetConcurrency(static_cast<quint64>(concurrency()));
        // Every retry puts a fresh copy in its record's place: the session is saved once a pass.
        asOneChange([this] { scheduler_->invokeAutorunPass(); });
        pauseStateTransitions_ = false;
    }
    // Runs in every window state, unlike the automatic pass above.
    scheduler_->invokeMaintenancePass();
}

void QueueWindowController::everyOneSecond() {
    DockHidingMixinWindowController::everyOneSecond();
    if (!scheduler_)
        return;
    // The passes come first, so the status display and the sleep manager see the downloads that
    // this tick started or ended.
    runSchedulerPasses();
    view().updateTransferStatus();
    quitSleepManager_->setActiveDownloads(static_cast<quint64>(remoteFilesArrayController().runningJobs()));
}

void QueueWindowController::everyTenSeconds() {
    DockHidingMixinWindowController::everyTenSeconds();
    saveAllProgressInBackground();
}

// --- adding ----------------------------------------------------------------------------------

void QueueWindowController::addDownloadFromBundleFile(const QUrl& bundle) {
    addDownloadFromBundleFiles({bundle});
}

void QueueWindowController::addDownloadFromBundleFiles(const QList<QUrl>& bundles) {
    std::vector<RemoteFilePtr> files;
    for (const QUrl& bundle : bundles) {
        // A bundle that yields no file is left out, and the others are still added.
        if (RemoteFilePtr file = CURLRemoteFile::createWithBundleFile(bundle))
            files.push_back(std::move(file));
    }
    addAsOneChange(files);
}

// There is one sheet at a time, made on first use. Finishing or cancelling drops it, so the next
// call prepares a fresh one.
std::shared_ptr<AddSheetModel> QueueWindowController::addSheet() {
    if (!addSheet_) {
        addSheet_ = std::make_shared<AddSheetModel>(defaults(), this);
        view().prepareAddSheet(*addSheet_);
    }
    return addSheet_;
}

void QueueWindowController::showAddSheet() {
    const std::shared_ptr<AddSheetModel> sheet = addSheet();
    sheet->show(QString(), false);
    if (sheet->isShown())
        view().showAddSheet(*sheet);
}

void QueueWindowController::addDownloadFromString(const QString& text) {
    // Text that arrives while the sheet is open goes into that sheet instead of showing it anew.
    if (addSheet_ && addSheet_->isShown()) {
        addSheet_->addDownloadsByString(text);
        return;
    }
    // Held here: answering at once drops the controller's reference.
    const std::shared_ptr<AddSheetModel> sheet = addSheet();
    sheet->show(text, defaults().boolean(SettingsKey::skipAddSheetForNewDownloads()));
    if (sheet->isShown())
        view().showAddSheet(*sheet);
}

// An empty address list adds nothing but still closes the sheet and announces a state. The number
// of connections must not be negative: the cast would turn -1 into 18446744073709551615.
void QueueWindowController::addSheetFinished(AddSheetModel&, const QUrl& directory, int connections,
                                             const QList<QUrl>& urls) {
    if (!urls.isEmpty()) {
        std::vector<RemoteFilePtr> files;
        for (const QUrl& url : urls)
            files.push_back(CURLRemoteFile::create(url, static_cast<quint64>(connections), directory));
        addAsOneChange(files);
    }
    // Dropped only after directory and urls have been used, since both are references and may
    // belong to the sheet.
    addSheet_.reset();
    if (defaults().boolean(SettingsKey::autoStartAfterAdd()))
        setCurrentState(QW_RUNNING);
    else
        setCurrentState(currentState_);
}

void QueueWindowController::browserDidCreateRemoteFile(const RemoteFilePtr& file) {
    Error error;
    if (!remoteFilesArrayController().addRemoteFile(file, &error))
        view().presentError(error);
    else
        view().bringToFront();
    if (defaults().boolean(SettingsKey::autoStartAfterAdd()))
        setCurrentState(QW_RUNNING);
}

void QueueWindowController::addSheetCancelled(AddSheetModel&) {
    addSheet_.reset();
    // Announces the unchanged state once more, which sets the start/pause control again and leads
    // to a new look at the counts.
    setCurrentState(currentState_);
}

bool QueueWindowController::acceptDrop(const Pasteboard& pasteboard) {
    QStringList types;
    for (const PasteboardItem& item : pasteboard.items())
        types += item.types();
    PKLogInfo("Dragged pboard with types: {}", types.join(QStringLiteral(", ")));
    for (const PasteboardItem& item : pasteboard.items()) {
        for (const QString& type : item.types())
            PKLogDebug("{}: {}", type, item.string(type).value_or(QString()));
    }
    // Bundles and addresses are searched for separately, because one drop can carry both: bundles
    // are added directly, addresses go through the add sheet.
    const QList<QUrl> bundles = PKPasteboardExtractor::findPlovikIncompleteFilesInPasteboard(pasteboard);
    if (!bundles.isEmpty())
        addDownloadFromBundleFiles(bundles);
    const QStringList urls = PKPasteboardExtractor::findURLsInPasteboard(pasteboard);
    if (urls.isEmpty())
        return false;
    // Several addresses travel as one text with one address per line, so they land in a single
    // sheet.
    addDownloadFromString(urls.join(QLatin1Char('\n')));
    return true;
}

// --- commands --------------------------------------------------------------------------------

std::vector<RemoteFilePtr> QueueWindowController::targetDownloads() const {
    const RemoteFilesArrayController& list = remoteFilesArrayController();
    const std::vector<RemoteFilePtr> arranged = list.arrangedObjects();
    // One pass over the rows, in their order; selected records the filter hides are not acted on.
    std::unordered_set<const RemoteFile*> selected;
    selected.reserve(list.selectedObjects().size());
    for (const RemoteFilePtr& file : list.selectedObjects())
        selected.insert(file.get());
    std::vector<qsizetype> selectedRows;
    // Stops as soon as each selected record has been found: with rows 2 and 5 selected among
    // thousands, the loop ends after row 5. A selected record hidden by the filter is never
    // matched, so the loop then runs to the last row.
    for (size_t row = 0; row < arranged.size() && selectedRows.size() < selected.size(); ++row) {
        if (selected.count(arranged[row].get()) > 0)
            selectedRows.push_back(static_cast<qsizetype>(row));
    }
    std::vector<RemoteFilePtr> targets;
    // With rows A, B, C, D and the selection made in the order D, B, the rows are 1 and 3 and the
    // targets B and D. A click on row 0, outside that selection, gives A alone. The range check
    // covers a clicked row that names no arranged record, such as -1.
    for (const qsizetype row : targetRows(selectedRows, view().clickedRow())) {
        if (row >= 0 && row < static_cast<qsizetype>(arranged.size()))
            targets.push_back(arranged[static_cast<size_t>(row)]);
    }
    return targets;
}

// The targets are collected as shared pointers before anything is removed, since row numbers shift
// with each removal. Afterwards the whole selection is cleared, even when the target was a clicked
// row outside it.
void QueueWindowController::removeSelected() {
    const std::vector<RemoteFilePtr> targets = targetDownloads();
    removeAsOneChange(targets);
    remoteFilesArrayController().setSelectedObjects({});
}

void QueueWindowController::removeSelectedWithData() {
    // The list may change while the alert is open (a retry puts a fresh copy in a record's place):
    // the answer acts on the records listed then under the same identities.
    const QStringList identities = identitiesOf(targetDownloads());
    view().showAlert(QStringLiteral("Remove Data?"),
                     QStringLiteral("Existing data will be removed. This cannot be undone."),
                     {QStringLiteral("OK"), QStringLiteral("Cancel")},
                     [self = QPointer<QueueWindowController>(this), identities](int answer) {
                         // Answers are indexes into the button list, so 0 is OK; with any other
                         // answer nothing is removed.
                         if (self && answer == 0)
                             self->removeWithData(self->listedWithIdentities(identities));
                     });
}

void QueueWindowController::removeWithData(const std::vector<RemoteFilePtr>& files) {
    // The records leave the list before their files are deleted, so the session saved at the end
    // of the batch no longer names them.
    removeAsOneChange(files);
    // One Error serves the whole loop, so at most one message is presented however many removals
    // fail.
    Error error;
    for (const RemoteFilePtr& file : files)
        file->removeFiles(&error);
    if (error)
        view().presentError(error);
}

QStringList QueueWindowController::identitiesOf(const std::vector<RemoteFilePtr>& files) {
    QStringList identities;
    for (const RemoteFilePtr& file : files)
        identities << file->identity();
    return identities;
}

std::vector<RemoteFilePtr> QueueWindowController::listedWithIdentities(const QStringList& identities) const {
    std::vector<RemoteFilePtr> files;
    for (const QString& identity : identities) {
        if (RemoteFilePtr file = remoteFilesArrayController().remoteFileWithIdentity(identity))
            files.push_back(std::move(file));
    }
    return files;
}

void QueueWindowController::showInFinder() {
    QList<QUrl> files;
    for (const RemoteFilePtr& file : targetDownloads()) {
        const QUrl active = file->activeFile();
        // A download without an active file has nothing to reveal and is passed over.
        if (!active.isEmpty())
            files.append(active);
    }
    if (!files.isEmpty())
        view().revealFiles(files);
}

void QueueWindowController::pauseSelectedDownloads() {
    for (const RemoteFilePtr& file : targetDownloads())
        scheduler_->addToPausedSet(file);
    scheduler_->invokeMaintenancePass();
    const RemoteFilesArrayController& list = remoteFilesArrayController();
    // Checked after the maintenance pass, which has by then acted on the paused set. When nothing
    // is pending or running any more, the whole queue counts as paused, and the tick stops making
    // automatic passes.
    if (list.pendingJobs() + list.runningJobs() == 0)
        setCurrentState(QW_PAUSED);
}

// Leaves the window state alone: the downloads are handed to the scheduler singly, without turning
// on the automatic pass for the rest of the queue.
void QueueWindowController::resumeSelectedDownloads() {
    for (const RemoteFilePtr& file : targetDownloads())
        scheduler_->addToRunningSet(file);
    scheduler_->invokeMaintenancePass();
}

void QueueWindowController::reloadSelectedDownloads() {
    for (const RemoteFilePtr& file : targetDownloads()) {
        // A fresh Error for each download, so every failure gets its own message. A refusal that
        // sets no error stays silent.
        Error error;
        if (!remoteFilesArrayController().reloadRemoteFile(file, &error) && error)
            view().presentError(error);
    }
}

void QueueWindowController::renameSelectedDownloads() {
    renameInTurn(identitiesOf(targetDownloads()));
}

// Each prompt's callback carries the identities still to do and calls this again. For a, b, c,
// where b cannot be renamed yet, a is asked about first; its answer renames a and continues with b
// and c, where b gets the error message and c the next prompt, with nothing left after it.
void QueueWindowController::renameInTurn(QStringList identities) {
    while (!identities.isEmpty()) {
        const QString identity = identities.takeFirst();
        const RemoteFilePtr file = remoteFilesArrayController().remoteFileWithIdentity(identity);
        // The download may have been removed while an earlier prompt was open.
        if (!file)
            continue;
        if (!file->supportsRenaming()) {
            view().presentError(
                windowError(QStringLiteral("This download doesn't support renaming before it completes. "
                                           "Please wait for it to finish, then rename the file.")));
            continue;
        }
        // With nobody to ask, the loop passes over the remaining downloads without renaming them.
        if (!services_.userInput)
            continue;
        // The next download is asked about once this one's answer has been acted on.
        services_.userInput->promptUserWithAlert(
            QStringLiteral("Enter new name (File will be renamed after download completes)"),
            file->displayName(),
            [self = QPointer<QueueWindowController>(this), identity,
             rest = identities](std::optional<QString> name) {
                if (!self)
                    return;
                self->renameListed(identity, name);
                self->renameInTurn(rest);
            });
        // Leaves the loop with a prompt open; the callback takes up the rest, also after a
        // cancelled prompt.
        return;
    }
}

// Looks the record up again by identity, because another object may have taken its place while the
// prompt was open. No name means that the prompt was cancelled.
void QueueWindowController::renameListed(const QString& identity, const std::optional<QString>& name) {
    const RemoteFilePtr file = remoteFilesArrayController().remoteFileWithIdentity(identity);
    if (!name || !file)
        return;
    Error error;
    if (!file->renameFinalFile(*name, &error) && error)
        view().presentError(error);
}

void QueueWindowController::openDocument() {
    view().chooseBundleFiles([self = QPointer<QueueWindowController>(this)](const QList<QUrl>& bundles) {
        if (self && !bundles.isEmpty())
            self->addDownloadFromBundleFiles(bundles);
    });
}

void QueueWindowController::allDownloadsFinished() {
    // Converted to long to match the %ld in the format below.
    const auto shown = static_cast<long>(remoteFilesArrayController().arrangedObjects().size());
    view().deliverNotification(QStringLiteral("All Downloads Finished"),
                               QString::asprintf("Plovik downloaded %ld files.", shown));
}

qsizetype QueueWindowController::numberOfPreviewItems() const {
    return static_cast<qsizetype>(remoteFilesArrayController().selectedObjects().size());
}

RemoteFilePtr QueueWindowController::previewItemAtIndex(qsizetype index) const {
    const std::vector<RemoteFilePtr>& selected = remoteFilesArrayController().selectedObjects();
    // The selection can change between asking for the count and asking for an item, so an index
    // that no longer fits gives null.
    if (index < 0 || index >= static_cast<qsizetype>(selected.size()))
        return nullptr;
    return selected[static_cast<size_t>(index)];
}

// --- session ---------------------------------------------------------------------------------

bool QueueWindowController::lockSavedSession() {
    // The lock object is made once and kept as a member, so the hold lasts as long as the
    // controller unless another object in the process shares it.
    if (!sessionLock_)
        sessionLock_ = std::make_unique<QueueSessionLock>(defaults().filePath());
    return sessionLock_->tryLock();
}

qint64 QueueWindowController::savedSessionOwner() const {
    return sessionLock_ ? sessionLock_->ownerProcess() : 0;
}

void QueueWindowController::saveUIState() {
    PKLogInfo("Saving UI State");
    UserDefaults& settings = defaults();
    // Encodes content() and not the arranged objects, so downloads that the filter hides are saved
    // as well.
    settings.setObject(SettingsKey::savedQueueSession(),
                       QueueSessionArchive::encode(remoteFilesArrayController().content()));
    settings.synchronize();
}

void QueueWindowController::restoreUIState() {
    const QByteArray stored = defaults().data(SettingsKey::savedQueueSession());
    const std::optional<QueueSessionArchive::Decoded> decoded = QueueSessionArchive::decode(stored);
    // An archive that cannot be decoded leaves the list as it was.
    if (!decoded) {
        PKLogError("Failed to unarchive saved UI state!");
        return;
    }
    std::vector<RemoteFilePtr> restorable;
    unsigned long lost = 0;
    for (const RemoteFilePtr& file : decoded->files) {
        // Failed records are counted for the message instead of being listed. Of five decoded
        // records with two failed, three are added and the message speaks of 2 downloads.
        if (file->currentState() == RF_FAILED)
            ++lost;
        else
            restorable.push_back(file);
    }
    // The batch gives one look at the window state for all the records.
    asOneChange([&] { remoteFilesArrayController().addRemoteFiles(restorable); });
    if (lost > 0) {
        view().presentError(windowError(
            QString::asprintf("%lu downloads could not be restored because their progress bundles were not "
                              "found or corrupted.",
                              lost),
            QStringLiteral("You can restore them by opening their .pkdownload bundles with Plovik.")));
    }
}

void QueueWindowController::registerForUIStateSaving() {
    // Saves at once outside a batch; inside one, sessionContentChanged only sets a flag for
    // asOneChange.
    connect(&remoteFilesArrayController(), &RemoteFilesArrayController::contentChanged, this,
            [this] { sessionContentChanged(); });
    // The probe renames a bundle (a name from the server, a redirect) while many are readied one
    // after the other: one save at the next turn of the event loop covers them all.
    connect(&remoteFilesArrayController(), &RemoteFilesArrayController::childBundlePathChanged, this,
            [this] { sessionSave_.request(); });
}

void QueueWindowController::sessionContentChanged() {
    if (batchDepth_ > 0) {
        batchChangedSession_ = true;
        return;
    }
    saveUIState();
}

void QueueWindowController::addAsOneChange(const std::vector<RemoteFilePtr>& files) {
    Error error;
    bool added = false;
    asOneChange([&] { added = remoteFilesArrayController().addRemoteFiles(files, &error); });
    // Presented after the batch has closed, so nothing the view does while showing the error is
    // held back as part of the batch.
    if (!added && error)
        view().presentError(error);
}

void QueueWindowController::removeAsOneChange(const std::vector<RemoteFilePtr>& files) {
    asOneChange([&] {
        for (const RemoteFilePtr& file : files)
            remoteFilesArrayController().removeRemoteFile(file);
    });
}

// Batches may nest: an inner one takes the depth from 1 to 2 and back to 1 and returns early, and
// only the outermost, on reaching 0, saves and looks. The change must not throw, because the depth
// would then stay raised and later saves would keep waiting for a batch to end.
void QueueWindowController::asOneChange(const std::function<void()>& change) {
    ++batchDepth_;
    change();
    if (--batchDepth_ > 0)
        return;
    // Both flags are cleared before the work they stand for, so a batch started from within that
    // work does not repeat it.
    if (std::exchange(batchChangedSession_, false))
        saveUIState();
    if (std::exchange(batchChangedList_, false))
        stateChangeObserved();
}

void QueueWindowController::saveAllProgressInBackground() {
    for (const RemoteFilePtr& file : remoteFilesArrayController().content()) {
        // Only running downloads are saved; the others are not writing new data.
        if (file->currentState() == RF_RUNNING)
            file->saveProgressInBackground();
    }
}

void QueueWindowController::saveAllProgress() {
    saveAllProgressInBackground();
    // Has to follow the requests above: it waits for the saves already handed to the worker, and
    // blocks the main thread until they are done.
    ProgressSaveQueue::shared().waitForPending();
}

} // namespace plovik
