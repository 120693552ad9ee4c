#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace plovik {

class SleepInhibitor;

// Keeps the machine out of idle sleep for exactly as long as downloads are running: the queue
// window's tick hands over the running count, and one power assertion is held while it is above
// zero. Main thread only.
//
// Taking the assertion never waits for the bus: the answer comes on a later turn of the event
// loop. A drop to zero before it came releases the assertion as soon as it arrives; a rise again
// before that keeps it.
class QuitAndSleepManager {
public:
    // The assertion's name, shown to the user as the reason the machine stays awake.
    static QString assertionName() {
        return QStringLiteral("Plovik is downloading a file. Pause to enable sleep.");
    }

    // Without power, asks the process's system and session buses (LoadedSleepInhibitor).
    explicit QuitAndSleepManager(std::shared_ptr<SleepInhibitor> power = nullptr);
    ~QuitAndSleepManager();

    QuitAndSleepManager(const QuitAndSleepManager&) = delete;
    QuitAndSleepManager& operator=(const QuitAndSleepManager&) = delete;

    void setActiveDownloads(quint64 count);

    quint32 activeSleepPreventionId() const { return activeSleepPreventionId_; } // 0: none held
    quint64 pendingDownloads() const { return pendingDownloads_; }
    // True while an assertion has been asked for and the answer has not come yet.
    bool awaitingAssertion() const { return awaitingAssertion_; }

private:
    void disableSleep();
    void enableSleep();
    void assertionAnswered(int status, quint32 assertionId);
    void releaseAssertion();

    std::shared_ptr<SleepInhibitor> power_;
    quint32 activeSleepPreventionId_ = 0;
    quint64 pendingDownloads_ = 0;
    bool awaitingAssertion_ = false;
    bool releaseWhenAnswered_ = false;
    // Answers that arrive after the manager is gone find this expired.
    std::shared_ptr<QuitAndSleepManager*> self_;
};

} // namespace plovik
