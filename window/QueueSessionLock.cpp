#include "window/QueueSessionLock.h"

#include <QDir>
#include <QFileInfo>

namespace plovik {

QueueSessionLock::QueueSessionLock(const QString& settingsFilePath) {
    const QString folder = QFileInfo(settingsFilePath).absolutePath();
    QDir().mkpath(folder);
    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/saved-queue.lock"));
    // A lock is stale only when its process is gone, however old it is.
    lock_->setStaleLockTime(0);
}

bool QueueSessionLock::tryLock() {
    return lock_->isLocked() || lock_->tryLock(0);
}

qint64 QueueSessionLock::ownerProcess() const {
    qint64 pid = 0;
    QString host;
    QString application;
    lock_->getLockInfo(&pid, &host, &application);
    return pid;
}

} // namespace plovik
