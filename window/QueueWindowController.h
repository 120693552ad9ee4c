#pragma once

#include "common/CoalescedCall.h"
#include "common/DownloadThreadPool.h"
#include "engine/RemoteFile.h"
#include "window/AddSheetDelegate.h"
#include "window/DockHidingMixinWindowController.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plovik {

class AddSheetModel;
class AuthenticationManager;
class PKFolderChooser;
class PKQueueScheduler;
class PKUserInput;
class Pasteboard;
class SleepInhibitor;
class QuitAndSleepManager;
class QueueSessionLock;

// The controller of the queue window: its own state (idle, pending, running, paused) and the
// start/pause control, the scheduler it drives every second, progress saved every ten seconds,
// the commands on the target downloads, the add paths and the saved session. It draws nothing:
// a front end shows it through a QueueWindowView. Main thread only.
class QueueWindowController : public DockHidingMixinWindowController, public AddSheetDelegate {
    Q_OBJECT
public:
    struct Services {
        UserDefaults* defaults = nullptr;            // the standard settings when null
        AutomaticTermination* termination = nullptr; // the process's when null
        AuthenticationManager* auth = nullptr;       // the process's credential store when null
        DownloadThreadPool* pool = nullptr;          // the process's download threads when null
        std::shared_ptr<PKFolderChooser> folderChooser;
        std::shared_ptr<SleepInhibitor> power; // the buses of the process when null
        PKUserInput* userInput = nullptr;      // renaming is cancelled without one
        // Whether the queue is restored from and saved to "SavedQueueSession".
        bool persistsSession = true;
        // Downloads at the same time, instead of "DefaultConcurrency" (a one-off terminal run).
        std::optional<int> concurrency;
    };

    QueueWindowController(RemoteFilesArrayController& list, QueueWindowView& view, Services services,
                          QObject* parent = nullptr);
    ~QueueWindowController() override;

    void windowDidLoad() override;
    void everyOneSecond() override;
    void everyTenSeconds() override;

    // Window state.
    int currentState() const { return currentState_; }
    void setCurrentState(int state);
    void updateCurrentState();
    bool pauseStateTransitions() const { return pauseStateTransitions_; }
    // "DefaultConcurrency" (or the one given in the services), at least 1.
    int concurrency() const;
    bool schedulerIsActive() const;
    void toggleAutorun();

    // Adding.
    void addDownloadFromBundleFile(const QUrl& bundle);
    void addDownloadFromBundleFiles(const QList<QUrl>& bundles);
    std::shared_ptr<AddSheetModel> addSheet();
    bool hasAddSheet() const { return static_cast<bool>(addSheet_); }
    void showAddSheet();
    void addDownloadFromString(const QString& text);
    void addSheetFinished(AddSheetModel& sheet, const QUrl& directory, int connections,
                          const QList<QUrl>& urls) override;
    void addSheetCancelled(AddSheetModel& sheet) override;
    bool acceptDrop(const Pasteboard& pasteboard);
    // A download caught by a free browser window: added to the list, then the window comes to the
    // front; with "AutoStartAfterAdd" the queue runs.
    void browserDidCreateRemoteFile(const RemoteFilePtr& file);

    // Commands on the target downloads. Those that ask first act, once answered, on the records
    // then listed under the targets' identities.
    // The selection's arranged records, or the clicked one alone when it lies outside the selection.
    std::vector<RemoteFilePtr> targetDownloads() const;
    void removeSelected();
    void removeSelectedWithData();
    void showInFinder();
    void pauseSelectedDownloads();
    void resumeSelectedDownloads();
    void reloadSelectedDownloads();
    void renameSelectedDownloads();
    void openDocument();
    void allDownloadsFinished();

    // Preview of the selected downloads (the front end toggles its preview window).
    qsizetype numberOfPreviewItems() const;
    RemoteFilePtr previewItemAtIndex(qsizetype index) const;

    // Ends the queue's work before the program goes away: questions of readying jobs are answered
    // as cancelled and the scheduler stops (its readying dropped, its threads ended). Runs on the
    // application's aboutToQuit, and at the latest in the destructor; only the first call acts.
    void shutDown();

    // Session. The saved queue belongs to one process at a time: windowDidLoad takes its lock
    // before restoring it, and a front end may take it first to refuse to start. False when
    // another process holds it (savedSessionOwner() is that process).
    bool lockSavedSession();
    qint64 savedSessionOwner() const;
    void saveUIState();
    void restoreUIState();
    void registerForUIStateSaving();
    // Saves every running download's progress and waits until it is on the disk (shutdown, quit,
    // an interrupted run).
    void saveAllProgress();
    // The same saves on the progress-save worker, without waiting (the ten-second tick).
    void saveAllProgressInBackground();

    PKQueueScheduler* scheduler() const { return scheduler_.get(); }
    QuitAndSleepManager& quitSleepManager() const { return *quitSleepManager_; }

signals:
    void currentStateChanged(int state, int previous);

protected:
    void stateChangeObserved() override;

private:
    class SchedulerDelegate;

    void observeStateChanges();
    static QStringList identitiesOf(const std::vector<RemoteFilePtr>& files);
    // The records listed now under those identities, in their order; gone ones are left out.
    std::vector<RemoteFilePtr> listedWithIdentities(const QStringList& identities) const;
    void removeWithData(const std::vector<RemoteFilePtr>& files);
    // Asks for the new names one download after the other, each once the last was answered.
    void renameInTurn(QStringList identities);
    void renameListed(const QString& identity, const std::optional<QString>& name);
    // Runs a change of many records as one: the session is saved, and the window state looked at,
    // once at its end instead of once per record added or removed (each encodes or counts the
    // whole list, which made adding thousands of addresses quadratic).
    void asOneChange(const std::function<void()>& change);
    // Adds as one change, presenting what was refused.
    void addAsOneChange(const std::vector<RemoteFilePtr>& files);
    void removeAsOneChange(const std::vector<RemoteFilePtr>& files);
    void sessionContentChanged();
    void listChanged();
    // The scheduler's passes of the one-second tick: the automatic pass while the queue runs,
    // and the maintenance pass.
    void runSchedulerPasses();

    Services services_;
    bool pauseStateTransitions_ = false;
    int batchDepth_ = 0;
    bool batchChangedSession_ = false;
    bool batchChangedList_ = false;
    int currentState_ = 0;
    std::unique_ptr<QuitAndSleepManager> quitSleepManager_;
    std::shared_ptr<PKQueueScheduler> scheduler_;
    std::shared_ptr<SchedulerDelegate> schedulerDelegate_;
    std::shared_ptr<AddSheetModel> addSheet_;
    std::unique_ptr<QueueSessionLock> sessionLock_;
    bool shutDown_ = false;
    // The passes once more at the next turn of the event loop, however many changes ask.
    CoalescedCall schedulerPasses_{this, [this] { runSchedulerPasses(); }};
    CoalescedCall sessionSave_{this, [this] { saveUIState(); }};
};

} // namespace plovik
