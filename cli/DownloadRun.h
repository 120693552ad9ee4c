#pragma once

#include "cli/CliArguments.h"
#include "cli/FailurePolicy.h"
#include "cli/TerminalDisplay.h"
#include "common/CoalescedCall.h"
#include "queue/RemoteFilesArrayController.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

namespace plovik {

class QueueWindowController;
class TerminalPrompts;

// One run of get, resume or queue: the download list with the queue window controller over it,
// shown on the terminal, running (QW_RUNNING) until every download has succeeded or was given
// up, or until SIGINT or SIGTERM, which save the progress first. get and resume keep a queue of
// their own; queue runs the saved one, whose lock the controller holds so that only one process
// owns it.
class DownloadRun : public QObject {
    Q_OBJECT
public:
    explicit DownloadRun(CliArguments arguments, QObject* parent = nullptr);
    ~DownloadRun() override;

    // Sets the run going; answers an exit status when it cannot start (usage 2, failure 1).
    std::optional<int> start();
    // Saves the progress of the running downloads (and the saved queue) and answers the exit
    // status of a process ended by the signal (130 for SIGINT, 143 for SIGTERM).
    int interrupt(int signalNumber);
    // Stops readying and ends the transfer threads (the event loop turning meanwhile).
    void shutDown();
    void windowResized() { display_->windowResized(); }

signals:
    void finished(int exitStatus);

private:
    bool readyingStillEnding() const;
    std::optional<int> addAddresses();
    std::optional<int> addBundles();
    std::optional<int> lockSavedQueue();
    void tick();
    void finish();
    void printOutcome();
    void announceGivingUp(const RemoteFile& file);
    // The path -o names, from the working folder.
    QString outputPath() const;
    QString placeFinishedFile(const RemoteFile& file);
    QString nameOf(const RemoteFile& file) const;

    CliArguments arguments_;
    RemoteFilesArrayController list_;
    std::unique_ptr<TerminalDisplay> display_;
    std::shared_ptr<TerminalPrompts> prompts_;
    std::unique_ptr<QueueWindowController> controller_;
    FailurePolicy policy_;
    bool done_ = false;      // settled or interrupted: no more ticks
    bool ended_ = false;     // the outcome was printed, or the run was interrupted
    int skippedLines_ = 0;   // lines of -i FILE that are not addresses
    bool misplaced_ = false; // the file could not take the name of -o
    QElapsedTimer elapsed_;
    QTimer readyingWait_; // looks again, while the last readying ends after every download settled
    CoalescedCall coalescedTick_{this, [this] { tick(); }};
};

} // namespace plovik
