/*
 * Drives one download record through its states and tells the rest of the program what changed.
 * State tests and changes are brought to the main thread, while readying and transfer run on the
 * calling or pool thread between two such steps. Each change goes through setCurrentState, which
 * emits the signals and then runs a hook that starts or stops the speed measurement. Strings,
 * addresses, dates and errors are shared under fieldsMutex_, numbers and flags are atomics.
 * Setters called off the main thread store first and announce afterwards, so a slot reads the new
 * value.
 */
#include "engine/RemoteFile.h"

#include "common/Clock.h"
#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/MainThreadObject.h"
#include "engine/SanitizedFileName.h"

#include <QTimer>
#include <array>
#include <chrono>
#include <utility>

namespace plovik {

namespace {

constexpr auto progressAnnounceInterval = std::chrono::milliseconds(250);

// Steady rather than wall time, so a changed system clock cannot hold back or hurry announcements;
// a plain integer fits in the atomic lastProgressAnnounce_.
qint64 steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const QString pkdownload = QStringLiteral("pkdownload");

std::atomic<int> endsOnTheWay{0};

// Counts a transfer's end from its queueing for the main thread until that step has run, or was
// dropped unrun with the application's queue.
struct EndOnTheWay {
    EndOnTheWay() { endsOnTheWay.fetch_add(1, std::memory_order_acq_rel); }
    ~EndOnTheWay() { endsOnTheWay.fetch_sub(1, std::memory_order_acq_rel); }
    // A copy would count down on destruction without having counted up.
    EndOnTheWay(const EndOnTheWay&) = delete;
    EndOnTheWay& operator=(const EndOnTheWay&) = delete;
};

using Signal = void (RemoteFile::*)();

// The signals announce() may queue, in the order a batch of them is emitted.
constexpr std::array<Signal, 13> announcedSignals{
    &RemoteFile::URLChanged,
    &RemoteFile::suggestedFileNameChanged,
    &RemoteFile::fileNameChanged,
    &RemoteFile::renamedNameChanged,
    &RemoteFile::displayNameChanged,
    &RemoteFile::bundlePathChanged,
    &RemoteFile::fileSizeChanged,
    &RemoteFile::supportsMultipartDownloadsChanged,
    &RemoteFile::recoveredSessionChanged,
    &RemoteFile::totalBytesDownloadedChanged,
    &RemoteFile::percentCompleteChanged,
    &RemoteFile::attemptNumberChanged,
    &RemoteFile::nextScheduledRunChanged,
};

// The index doubles as a bit position in the 32-bit pendingAnnouncements_, so the table must stay
// within 32 entries. A signal outside it, such as bytesPerSecondChanged, gives -1 and announce()
// queues it by itself.
int announcedBit(Signal signal) {
    for (std::size_t bit = 0; bit < announcedSignals.size(); ++bit)
        if (announcedSignals[bit] == signal)
            return static_cast<int>(bit);
    return -1;
}

} // namespace

// The record is its speedometer's delegate, which is how a stall reaches
// speedometerDetectedTimeout.
RemoteFile::RemoteFile() : speedometer_(10, 15.0, this) {}

RemoteFile::~RemoteFile() {
    PKLogDebug("And now his watch is ended: RemoteFile is being deallocated");
}

// --- state machine ---------------------------------------------------------------------------

void RemoteFile::setCurrentState(RemoteFileState state) {
    // Slots of the first signal still read the old state through currentState(), those of the
    // second the new one. The hook runs last, after observers have been told. Setting the state it
    // already has emits nothing and runs no hook.
    PK_ASSERT_MAIN_THREAD();
    const int previous = currentState_.load();
    if (state == previous)
        return;
    PKLogVerbose("RemoteFile {}: {} -> {}", URL().adjusted(QUrl::RemovePassword), previous,
                 static_cast<int>(state));
    emit currentStateAboutToChange(previous, state);
    currentState_.store(state, std::memory_order_release);
    emit currentStateChanged(state, previous);
    // percentComplete() depends on the state as well as on the counters: entering RF_SUCCEEDED
    // makes it 100.
    emit percentCompleteChanged();
    callHook(state, previous);
}

// RF_RUNNING has two hooks, told apart by the state before it. RF_INIT, RF_READYING and RF_READY
// have none.
void RemoteFile::callHook(int state, int previous) {
    switch (state) {
    case RF_RUNNING:
        if (previous == RF_READY)
            onStart();
        else if (previous == RF_PAUSED)
            onResume();
        break;
    case RF_PAUSED:
        onPause();
        break;
    case RF_FAILED:
        onFail();
        break;
    case RF_STOPPED:
        onStop();
        break;
    case RF_SUCCEEDED:
        onSuccess();
        break;
    default:
        break;
    }
}

bool RemoteFile::makeReadyAndBlock(const PKAuthTokenPtr& token, Error* error) {
    if (!RunOnMainThreadSyncResult([&] { return beginReadying(); })) {
        setError(error, illegalState());
        return false;
    }
    return readyAndBlock(token, error);
}

// Test and change happen in one main-thread step, so of two callers only one can begin a readying.
// A failed record may be readied again, and its old error is cleared first.
bool RemoteFile::beginReadying() {
    PK_ASSERT_MAIN_THREAD();
    const int state = currentState();
    if (state != RF_INIT && state != RF_FAILED)
        return false;
    {
        std::lock_guard lock(fieldsMutex_);
        error_ = Error();
    }
    // Emitted after the lock is released: a slot that calls error() takes the same mutex, which is
    // not recursive, and would deadlock.
    emit errorChanged();
    setCurrentState(RF_READYING);
    return true;
}

Error RemoteFile::illegalState() {
    return Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::IllegalState,
                 QStringLiteral("Illegal state."));
}

// This check spares the work for a record that was stopped while it waited for its thread. A stop
// during the work itself is caught later by completeReadying.
bool RemoteFile::continueReadyingWithoutCompleting(const PKAuthTokenPtr& token, Error* error) {
    if (currentState() != RF_READYING) {
        setError(error, illegalState());
        return false;
    }
    return readyWithoutCompleting(token, error);
}

bool RemoteFile::readyAndBlock(const PKAuthTokenPtr& token, Error* error) {
    if (!readyWithoutCompleting(token, error))
        return false;
    // The caller waits here, so on return the record has already left RF_READYING.
    RunOnMainThreadSync([&] { completeReadying(); });
    return true;
}

bool RemoteFile::readyWithoutCompleting(const PKAuthTokenPtr& token, Error* error) {
    Error failure;
    if (doMakeReady(token, &failure))
        return true;
    // A final file already in place counts as a successful readying. The error is parked because
    // the state may change only on the main thread, where completeReadying picks it up.
    if (failure.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists)) {
        std::lock_guard lock(fieldsMutex_);
        finalFileWasThere_ = failure;
        return true;
    }
    setError(error, failure);
    return false;
}

void RemoteFile::completeReadying() {
    PK_ASSERT_MAIN_THREAD();
    Error alreadyThere;
    {
        std::lock_guard lock(fieldsMutex_);
        // Taken and cleared before the test for a stop, so that a stopped record does not carry
        // the finding into a later readying.
        alreadyThere = std::exchange(finalFileWasThere_, Error());
    }
    if (currentState() == RF_STOPPED)
        return;
    if (!alreadyThere) {
        setCurrentState(RF_READY);
        return;
    }
    // Already downloaded: the record ends as succeeded and keeps code 9, so that it is told
    // apart from a download and its "remove with data" leaves the file that was there.
    {
        // Stored before the state changes, so an observer of RF_SUCCEEDED already finds the code
        // in error().
        std::lock_guard lock(fieldsMutex_);
        error_ = alreadyThere;
        errorDate_ = QDateTime::currentDateTime();
    }
    emit errorChanged();
    setCurrentState(RF_SUCCEEDED);
}

bool RemoteFile::downloadAndBlock() {
    if (!RunOnMainThreadSyncResult([&] { return beginRunning(); }))
        return false;
    return transferAndBlock();
}

bool RemoteFile::beginRunning() {
    if (currentState() != RF_READY)
        return false;
    setCurrentState(RF_RUNNING);
    return true;
}

bool RemoteFile::transfer() {
    Error failure;
    // The outcome is judged by the error filled in, not by the returned bool.
    doDownload(&failure);
    if (failure) {
        failWithError(failure);
        return false;
    }
    return true;
}

bool RemoteFile::transferAndBlock() {
    if (!transfer())
        return false;
    // Waits for the state change, unlike the pool path in resumeOrStart, which only queues it.
    RunOnMainThreadSync([&] { setCurrentState(RF_SUCCEEDED); });
    return true;
}

bool RemoteFile::transferEndsOnTheirWay() {
    return endsOnTheWay.load(std::memory_order_acquire) > 0;
}

// The test sits inside the main-thread step together with the change: tested on the caller's
// thread, the state could be another by the time it is set.
bool RemoteFile::pause() {
    return RunOnMainThreadSyncResult([&] {
        if (currentState() != RF_RUNNING)
            return false;
        setCurrentState(RF_PAUSED);
        return true;
    });
}

bool RemoteFile::resume() {
    return RunOnMainThreadSyncResult([&] {
        if (currentState() != RF_PAUSED)
            return false;
        setCurrentState(RF_RUNNING);
        return true;
    });
}

// Accepts each state but RF_STOPPED, so a second stop returns false and runs no hook again.
bool RemoteFile::stop() {
    return RunOnMainThreadSyncResult([&] {
        if (currentState() == RF_STOPPED)
            return false;
        setCurrentState(RF_STOPPED);
        return true;
    });
}

bool RemoteFile::resumeOrStart(DownloadThreadPool& queue) {
    return RunOnMainThreadSyncResult([&] {
        // The record leaves RF_READY in this same step, before its thread runs: a pass in between
        // would otherwise find it still ready and start it a second time.
        if (beginRunning()) {
            // The thread hands the end to the main thread without waiting for it there, free at
            // once for the next download; the record holds its slot until that step has run.
            queue.start([self = shared_from_this()]() mutable {
                // On failure transfer() has already put the record through failWithError, so
                // nothing is left to queue.
                if (!self->transfer())
                    return;
                // Shared so that the lambda can hold it although it cannot be copied itself. The
                // count falls when the lambda is destroyed, whether it ran or not.
                auto onTheWay = std::make_shared<EndOnTheWay>();
                RunOnMainThreadAsync(
                    [done = std::move(self), onTheWay] { done->setCurrentState(RF_SUCCEEDED); });
            });
            return true;
        }
        if (currentState() == RF_PAUSED)
            return resume();
        return false;
    });
}

// The first failure stands: a later one, or one that arrives after a stop, is logged and leaves
// error, date and state as they are. The calling thread waits for the step.
void RemoteFile::failWithError(const Error& failure) {
    RunOnMainThreadSync([&] {
        const int state = currentState();
        if (state == RF_FAILED || state == RF_STOPPED) {
            PKLogError("RF already failed, can't fail twice");
            return;
        }
        PKLogWarn("RemoteFile failed with error: {} ({} {})", failure.localizedDescription(),
                  failure.domain(), failure.code());
        {
            std::lock_guard lock(fieldsMutex_);
            error_ = failure;
            errorDate_ = Clock::now();
        }
        emit errorChanged();
        setCurrentState(RF_FAILED);
    });
}

// --- hooks -----------------------------------------------------------------------------------

void RemoteFile::onStart() {
    startSpeedometer();
}

void RemoteFile::onResume() {
    startSpeedometer();
}

void RemoteFile::onPause() {
    stopSpeedometer();
}

void RemoteFile::onFail() {
    stopSpeedometer();
}

void RemoteFile::onSuccess() {
    stopSpeedometer();
    // noteBytesWritten may have skipped the last blocks under its rate limit, so the final total
    // is announced here.
    announceProgress();
}

void RemoteFile::onStop() {
    stopSpeedometer();
    if (speedometerTimer_) {
        speedometerTimer_->stop();
        // A stop may be called from a slot reached through this timer's own timeout, where
        // deleting it at once would be unsafe. The null pointer makes startSpeedometer create a
        // new one if needed.
        speedometerTimer_->deleteLater();
        speedometerTimer_ = nullptr;
    }
}

// The speed timer ticks only while the download runs: a list of thousands of waiting downloads
// holds no timer for them. It is made when a download first runs.
void RemoteFile::startSpeedometer() {
    speedometer_.startRecording();
    if (!speedometerTimer_) {
        speedometerTimer_ = new QTimer(this);
        speedometerTimer_->setInterval(500);
        connect(speedometerTimer_, &QTimer::timeout, this, &RemoteFile::flushSpeed);
    }
    speedometerTimer_->start();
}

// A download that stops recording shows no speed; that is announced now, not at a next tick.
void RemoteFile::stopSpeedometer() {
    speedometer_.stopRecording();
    if (speedometerTimer_)
        speedometerTimer_->stop();
    announceSpeed();
}

bool RemoteFile::hasSpeedometerTimer() const {
    // The pointer is a plain member used on the main thread, so other threads ask there.
    return RunOnMainThreadSyncResult([&] { return speedometerTimer_ != nullptr; });
}

void RemoteFile::speedometerDetectedTimeout(Speedometer&, double) {
    failWithError(Error(ErrorDomain::plovik(), PlovikErrorCode::StalledDownload,
                        QStringLiteral("No bytes sent in awhile, failing so we can restart...")));
}

void RemoteFile::flushSpeed() {
    speedometer_.flushSpeedBuffer();
    announceSpeed();
}

// Emits only when the speed differs from the last one announced, so a steady download does not
// signal at each tick.
void RemoteFile::announceSpeed() {
    const qint64 speed = speedometer_.bytesPerSecond();
    if (speed != lastSpeed_) {
        lastSpeed_ = speed;
        emit bytesPerSecondChanged();
    }
}

// --- progress --------------------------------------------------------------------------------

void RemoteFile::noteBytesWritten(qint64 bytes) {
    speedometer_.noteBytesReceived(bytes);
    const qint64 now = steadyMilliseconds();
    // With the last announcement at 1000 ms, a block at 1200 ms is counted but not announced; one
    // at 1250 ms queues a step.
    if (now - lastProgressAnnounce_.load(std::memory_order_relaxed) < progressAnnounceInterval.count())
        return;
    // While a queued step waits on a busy main thread, further blocks add no second one.
    if (progressAnnouncePending_.exchange(true))
        return;
    lastProgressAnnounce_.store(now, std::memory_order_relaxed);
    postToMainThread(this, [this] {
        // Cleared before emitting, so bytes noted during the slots can queue a new step.
        progressAnnouncePending_.store(false);
        announceProgress();
    });
}

void RemoteFile::announceProgress() {
    emit totalBytesDownloadedChanged();
    emit percentCompleteChanged();
}

// A readying announces name, size and more one after another: each queued step would cost the
// main thread a wake-up and the readying thread a hand-over, so those waiting share one step.
void RemoteFile::announce(void (RemoteFile::*signal)()) {
    const int bit = announcedBit(signal);
    if (isMainThread() || bit < 0) {
        postToMainThread(this, [this, signal] { (this->*signal)(); });
        return;
    }
    // Only the call that finds the mask empty queues a step. From a worker, setFileSize sets bit 6
    // (mask 64) and queues; its percentCompleteChanged then sets bit 10 (mask 1088), finds 64
    // there and rides along.
    if (pendingAnnouncements_.fetch_or(1u << bit, std::memory_order_acq_rel) == 0)
        postToMainThread(this, [this] { emitPendingAnnouncements(); });
}

// The values were stored before their bits were set: each signal is emitted after its change.
void RemoteFile::emitPendingAnnouncements() {
    // The mask is emptied before emitting: a signal announced meanwhile finds zero and queues a
    // step of its own instead of being lost.
    const quint32 pending = pendingAnnouncements_.exchange(0, std::memory_order_acq_rel);
    for (std::size_t bit = 0; bit < announcedSignals.size(); ++bit)
        if (pending & (1u << bit))
            (this->*announcedSignals[bit])();
}

// --- properties ------------------------------------------------------------------------------

void RemoteFile::setRecoveredSession(bool recovered) {
    // The exchange stores and compares in one atomic step; an unchanged value announces nothing.
    if (recoveredSession_.exchange(recovered) != recovered)
        announce(&RemoteFile::recoveredSessionChanged);
}

void RemoteFile::setSupportsMultipartDownloads(bool supports) {
    if (supportsMultipartDownloads_.exchange(supports) != supports)
        announce(&RemoteFile::supportsMultipartDownloadsChanged);
}

void RemoteFile::setFileSize(qint64 size) {
    if (fileSize_.exchange(size) == size)
        return;
    announce(&RemoteFile::fileSizeChanged);
    announce(&RemoteFile::percentCompleteChanged);
}

QString RemoteFile::renamedName() const {
    std::lock_guard lock(fieldsMutex_);
    return renamedName_;
}

void RemoteFile::setRenamedName(const QString& name) {
    {
        std::lock_guard lock(fieldsMutex_);
        renamedName_ = name;
    }
    announce(&RemoteFile::renamedNameChanged);
    // displayName() is built from the renamed name, so it changes too; fileName() does not.
    announce(&RemoteFile::displayNameChanged);
}

QUrl RemoteFile::URL() const {
    std::lock_guard lock(fieldsMutex_);
    return url_;
}

void RemoteFile::setURL(const QUrl& url) {
    {
        std::lock_guard lock(fieldsMutex_);
        url_ = url;
    }
    announce(&RemoteFile::URLChanged);
}

Error RemoteFile::error() const {
    std::lock_guard lock(fieldsMutex_);
    return error_;
}

QDateTime RemoteFile::errorDate() const {
    std::lock_guard lock(fieldsMutex_);
    return errorDate_;
}

void RemoteFile::setAttemptNumber(quint64 attempts) {
    attemptNumber_.store(attempts);
    announce(&RemoteFile::attemptNumberChanged);
}

QDateTime RemoteFile::nextScheduledRun() const {
    std::lock_guard lock(fieldsMutex_);
    return nextScheduledRun_;
}

void RemoteFile::setNextScheduledRun(const QDateTime& when) {
    {
        std::lock_guard lock(fieldsMutex_);
        nextScheduledRun_ = when;
    }
    announce(&RemoteFile::nextScheduledRunChanged);
}

QString RemoteFile::suggestedFileName() const {
    std::lock_guard lock(fieldsMutex_);
    return suggestedFileName_;
}

void RemoteFile::setSuggestedFileName(const QString& name) {
    bool renamed = false;
    {
        std::lock_guard lock(fieldsMutex_);
        // Compares the sanitized forms, since those name files on disk: going from "a:b" to "a?b"
        // gives "a_b" both times, so bundlePathChanged is not announced.
        renamed = safeComponent(suggestedFileName_) != safeComponent(name);
        suggestedFileName_ = name;
    }
    announce(&RemoteFile::suggestedFileNameChanged);
    announce(&RemoteFile::fileNameChanged);
    announce(&RemoteFile::displayNameChanged);
    if (renamed)
        announce(&RemoteFile::bundlePathChanged);
}

void RemoteFile::setTotalBytesDownloaded(qint64 bytes) {
    totalBytesDownloaded_.store(bytes);
    announce(&RemoteFile::totalBytesDownloadedChanged);
    announce(&RemoteFile::percentCompleteChanged);
}

// --- derived ---------------------------------------------------------------------------------

QString RemoteFile::identity() const {
    // One copy serves both the test and the text, so a setURL in between cannot mix two addresses.
    // Records without an address share the identity "unknown".
    const QUrl url = URL();
    return url.isEmpty() ? QStringLiteral("unknown") : url.toString(QUrl::FullyEncoded);
}

QString RemoteFile::safeComponent(const QString& name) {
    // Passing the extension reserves room for the bundle's name: 10 bytes for "pkdownload" leave
    // 244 for the name, and with the dot the total is 255. "..." sanitizes to nothing and becomes
    // "UnknownName", while "..a/b" becomes "a_b".
    const QString sanitized = SanitizedFileName(name, pkdownload);
    return sanitized.isEmpty() ? QStringLiteral("UnknownName") : sanitized;
}

QString RemoteFile::fileName() const {
    return safeComponent(suggestedFileName());
}

QString RemoteFile::displayName() const {
    const QString name = fileName();
    const QString renamed = renamedName();
    // Null means never renamed.
    if (renamed.isNull())
        return name;
    QString display = safeComponent(renamed);
    const QString extension = PathExtension(name);
    // Keeps the download's own extension: for "report.pdf", a rename to "summary" shows
    // "summary.pdf", and one to "summary.txt" shows "summary.txt.pdf".
    if (PathExtension(display) != extension)
        display += QLatin1Char('.') + extension;
    return display;
}

// Success gives 100 whatever the counters say, even with no known size. Otherwise 150 of 600 bytes
// gives 25, and a size below 1 gives -1 for unknown.
double RemoteFile::percentComplete() const {
    if (currentState() == RF_SUCCEEDED)
        return 100.0;
    const qint64 size = fileSize();
    if (size >= 1)
        return static_cast<double>(totalBytesDownloaded()) * 100.0 / static_cast<double>(size);
    return -1.0;
}

double RemoteFile::secondsRemaining() const {
    // The added 1 avoids a division by zero at no speed: 1000 bytes left give 1000 seconds at
    // speed 0 and 10 seconds at speed 99.
    return static_cast<double>(fileSize() - totalBytesDownloaded()) /
           static_cast<double>(bytesPerSecond() + 1);
}

QUrl RemoteFile::activeFile() const {
    // The data is taken to be in the bundle until success, so the answer switches with the state.
    return currentState() == RF_SUCCEEDED ? finalFilePath() : bundlePath();
}

} // namespace plovik
