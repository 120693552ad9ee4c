#pragma once

#include "common/DownloadThreadPool.h"
#include "common/Error.h"
#include "common/States.h"
#include "credentials/PKAuthToken.h"
#include "engine/Speedometer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>

class QTimer;

namespace plovik {

// Error codes of the record's domain (ErrorDomain::remoteFile()).
namespace RemoteFileErrorCode {
inline constexpr qint64 ProgressFileMismatch = 0;
inline constexpr qint64 RefusedToSave = 1;
inline constexpr qint64 ProgressFileUnreadable = 2;
inline constexpr qint64 WriteFailed = 3;
inline constexpr qint64 IllegalState = 4;
inline constexpr qint64 kRemoteFileAuthentication = 5;
inline constexpr qint64 NoAccessToBasePath = 6;
inline constexpr qint64 HTMLPage = 7;
inline constexpr qint64 FinalFileExists = 9;
inline constexpr qint64 ChecksumMismatch = 10;
} // namespace RemoteFileErrorCode

// The record of one download: its address, names, size and progress, speed, last error and its
// state machine. Subclasses do the real work (doMakeReady, doDownload and the file operations).
//
// Every state test and change runs on the main thread, the caller waiting; the long operations
// (makeReadyAndBlock, downloadAndBlock) block the caller's thread. Signals are emitted on the
// main thread. Records are held through std::shared_ptr and destroyed on the main thread.
class RemoteFile : public QObject,
                   public SpeedometerDelegate,
                   public std::enable_shared_from_this<RemoteFile> {
    Q_OBJECT
public:
    ~RemoteFile() override;

    // --- for callers, from any thread ---
    bool makeReadyAndBlock(const PKAuthTokenPtr& token, Error* error = nullptr);
    // The three steps of makeReadyAndBlock, for a caller on the main thread that hands the
    // readying to another thread and waits for neither: RF_INIT or RF_FAILED -> RF_READYING (main
    // thread; false in any other state); then the readying itself on the other thread (false
    // with an illegal-state error when the record has left RF_READYING in between, e.g. stopped;
    // true when the record is readied or its final file was already there); then, handed back to
    // the main thread, completeReadying.
    bool beginReadying();
    bool continueReadyingWithoutCompleting(const PKAuthTokenPtr& token, Error* error = nullptr);
    // The last step of a readying that succeeded: RF_READYING -> RF_READY, or RF_SUCCEEDED with
    // code 9 when the final file was already there; nothing for a record stopped meanwhile. Main
    // thread.
    void completeReadying();
    bool downloadAndBlock();
    bool pause();
    bool resume();
    bool stop();
    // RF_READY: starts the transfer on the pool without waiting; RF_PAUSED: resume(). The pool's
    // thread queues the record's RF_SUCCEEDED for the main thread and is free at once.
    bool resumeOrStart(DownloadThreadPool& queue);
    // True while a transfer that ended on a pool's thread still waits for that step.
    static bool transferEndsOnTheirWay();
    void failWithError(const Error& error);
    int currentState() const { return currentState_.load(std::memory_order_acquire); }
    // The one door of every state change; logs "from -> to". Main thread only: a debug or
    // sanitizer build stops when another thread calls it (background steps hop there first).
    void setCurrentState(RemoteFileState state);

    // --- subclass operations ---
    virtual bool saveProgress(Error* error = nullptr) = 0;
    // The same save, written on the progress-save worker (ProgressSaveQueue) instead of the
    // calling thread; a record without files to save does nothing.
    virtual void saveProgressInBackground() {}
    virtual bool removeFiles(Error* error = nullptr) = 0;
    virtual bool moveBundleTo(const QUrl& folder, Error* error = nullptr) = 0;
    virtual bool renameFinalFile(const QString& name, Error* error = nullptr) = 0;
    // A fresh record for the same download.
    virtual std::shared_ptr<RemoteFile> copy() const = 0;
    virtual QUrl finalFilePath() const = 0;
    virtual QUrl bundlePath() const = 0;
    // True once a readying has put the whole file in memory: until its transfer puts it in place it
    // holds neither a connection nor a bundle.
    virtual bool isHeldInMemory() const { return false; }

    // --- stored properties ---
    bool recoveredSession() const { return recoveredSession_.load(); }
    void setRecoveredSession(bool recovered);
    bool supportsMultipartDownloads() const { return supportsMultipartDownloads_.load(); }
    void setSupportsMultipartDownloads(bool supports);
    virtual bool supportsRecovery() const { return supportsRecovery_.load(); }
    bool supportsControl() const { return supportsControl_.load(); }
    void setSupportsControl(bool supports) { supportsControl_.store(supports); }
    virtual bool supportsRenaming() const { return supportsRenaming_.load(); }
    qint64 fileSize() const { return fileSize_.load(); }
    void setFileSize(qint64 size);
    QString renamedName() const;
    void setRenamedName(const QString& name);
    QUrl URL() const;
    void setURL(const QUrl& url);
    Error error() const;
    QDateTime errorDate() const;
    quint64 attemptNumber() const { return attemptNumber_.load(); }
    void setAttemptNumber(quint64 attempts);
    QDateTime nextScheduledRun() const;
    void setNextScheduledRun(const QDateTime& when);
    QString suggestedFileName() const;
    void setSuggestedFileName(const QString& name);
    virtual qint64 totalBytesDownloaded() const { return totalBytesDownloaded_.load(); }
    void setTotalBytesDownloaded(qint64 bytes);
    Speedometer& speedometer() { return speedometer_; }
    const Speedometer& speedometer() const { return speedometer_; }
    bool hasSpeedometerTimer() const;

    // --- derived ---
    QString identity() const;
    QString fileName() const;
    QString displayName() const;
    double percentComplete() const;
    qint64 bytesPerSecond() const { return speedometer_.bytesPerSecond(); }
    double secondsRemaining() const;
    QUrl activeFile() const;
    QUrl previewItemURL() const { return activeFile(); }
    QString previewItemTitle() const { return fileName(); }

    // SanitizedFileName, with "UnknownName" for a name that sanitizes to nothing (a name of only
    // dots would otherwise name the folder itself).
    static QString safeComponent(const QString& name);

    void speedometerDetectedTimeout(Speedometer& speedometer, double secondsWithoutData) override;

signals:
    // The list observes the first three of every record: they come first, so that a record's
    // table of connections stays short.
    void currentStateAboutToChange(int state, int next);
    void currentStateChanged(int state, int previous);
    // The bundle moved or was renamed (fileName or the folder changed).
    void bundlePathChanged();
    void errorChanged();
    void fileSizeChanged();
    void suggestedFileNameChanged();
    void fileNameChanged();
    void renamedNameChanged();
    void displayNameChanged();
    void totalBytesDownloadedChanged();
    void percentCompleteChanged();
    void bytesPerSecondChanged();
    void recoveredSessionChanged();
    void supportsMultipartDownloadsChanged();
    void URLChanged();
    void attemptNumberChanged();
    void nextScheduledRunChanged();

protected:
    RemoteFile();

    virtual bool doMakeReady(const PKAuthTokenPtr& token, Error* error) = 0;
    virtual bool doDownload(Error* error) = 0;

    // Hooks, called on the main thread after a state change; overrides call the base first.
    virtual void onStart();
    virtual void onResume();
    virtual void onPause();
    virtual void onFail();
    virtual void onSuccess();
    virtual void onStop();

    // Notes bytes that reached the data file (any thread) and announces the new total at a
    // bounded rate, a few times a second.
    void noteBytesWritten(qint64 bytes);
    // Announces totalBytesDownloaded now (main thread).
    virtual void announceProgress();
    // Emits a signal of this object on the main thread: at once there; from another thread in one
    // queued step with every other signal announced before that step runs, each emitted once.
    void announce(void (RemoteFile::*signal)());

    void setSupportsRecovery(bool supports) { supportsRecovery_.store(supports); }
    void setSupportsRenaming(bool supports) { supportsRenaming_.store(supports); }

private:
    static Error illegalState();
    // The readying of a record in RF_READYING, on the calling thread.
    bool readyAndBlock(const PKAuthTokenPtr& token, Error* error);
    // The same without its last step (completeReadying).
    bool readyWithoutCompleting(const PKAuthTokenPtr& token, Error* error);
    void callHook(int state, int previous);
    // RF_READY -> RF_RUNNING (main thread); false in any other state.
    bool beginRunning();
    // The transfer of a record that has entered RF_RUNNING, on the calling thread; a failure
    // fails the record, success is left to the caller to announce.
    bool transfer();
    bool transferAndBlock();
    void flushSpeed();
    void startSpeedometer();
    void stopSpeedometer();
    void announceSpeed();
    void emitPendingAnnouncements();

    std::atomic<int> currentState_{RF_INIT};
    std::atomic<bool> recoveredSession_{false};
    std::atomic<bool> supportsMultipartDownloads_{false};
    std::atomic<bool> supportsRecovery_{false};
    std::atomic<bool> supportsControl_{true};
    std::atomic<bool> supportsRenaming_{false};
    std::atomic<qint64> fileSize_{0};
    std::atomic<quint64> attemptNumber_{0};
    std::atomic<qint64> totalBytesDownloaded_{0};
    mutable std::mutex fieldsMutex_;
    QString renamedName_;
    QUrl url_;
    Error error_;
    QDateTime errorDate_;
    Error finalFileWasThere_; // from readying to completeReadying

    QDateTime nextScheduledRun_;
    QString suggestedFileName_;
    Speedometer speedometer_;
    QTimer* speedometerTimer_ = nullptr;
    qint64 lastSpeed_ = 0;
    std::atomic<quint32> pendingAnnouncements_{0}; // a bit per signal of announcedSignals
    std::atomic<bool> progressAnnouncePending_{false};
    std::atomic<qint64> lastProgressAnnounce_{0};
};

using RemoteFilePtr = std::shared_ptr<RemoteFile>;

} // namespace plovik
