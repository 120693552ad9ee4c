#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace plovik {

// The one owner of the saved queue ("SavedQueueSession"): a lock file beside the settings, held
// by whichever program runs the saved queue (the desktop program, `plovik-cli queue`) for as long
// as it runs. A lock left by a process that has died is taken over.
class SavedQueueLock {
public:
    // The lock file for the settings file at settingsPath.
    explicit SavedQueueLock(const QString& settingsPath);

    bool tryLock();
    // The process holding the lock, after tryLock() failed (0 when unknown).
    qint64 ownerProcess() const;
    static QString lockFileName() { return QStringLiteral("saved-queue.lock"); }

private:
    std::unique_ptr<QLockFile> lock_;
};

} // namespace plovik
