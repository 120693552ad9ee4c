/*
 * Wraps a QLockFile in the settings folder, which is created first because the lock file needs it.
 */
#include "window/SavedQueueLock.h"

#include <QDir>
#include <QFileInfo>

namespace plovik {

SavedQueueLock::SavedQueueLock(const QString& settingsPath) {
    const QString folder = QFileInfo(settingsPath).absolutePath();
    QDir().mkpath(folder);
    lock_ = std::make_unique<QLockFile>(folder + QLatin1Char('/') + lockFileName());
    // Zero turns off expiry by age, so a long-running owner keeps its lock.
    lock_->setStaleLockTime(0);
}

bool SavedQueueLock::tryLock() {
    // Zero timeout: answers at once instead of waiting for the owner.
    return lock_->tryLock(0);
}

qint64 SavedQueueLock::ownerProcess() const {
    qint64 pid = 0;
    QString host;
    QString application;
    lock_->getLockInfo(&pid, &host, &application);
    return pid;
}

} // namespace plovik
