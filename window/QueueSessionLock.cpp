#include "window/QueueSessionLock.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>

namespace plovik {

namespace {

// The locks this process holds, by lock file; each lives while an object shares it.
std::mutex heldLocksMutex;
std::map<QString, std::weak_ptr<QLockFile>>& heldLocks() {
    static auto* locks = new std::map<QString, std::weak_ptr<QLockFile>>;
    return *locks;
}

} // namespace

QueueSessionLock::QueueSessionLock(const QString& settingsFilePath) {
    const QString folder = QFileInfo(settingsFilePath).absolutePath();
    QDir().mkpath(folder);
    lockPath_ = folder + QStringLiteral("/saved-queue.lock");
}

bool QueueSessionLock::tryLock() {
    if (held_)
        return true;
    const std::lock_guard<std::mutex> guard(heldLocksMutex);
    if (std::shared_ptr<QLockFile> shared = heldLocks()[lockPath_].lock()) {
        held_ = std::move(shared);
        return true;
    }
    auto lock = std::make_shared<QLockFile>(lockPath_);
    // A lock is stale only when its process is gone, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    heldLocks()[lockPath_] = lock;
    held_ = std::move(lock);
    return true;
}

qint64 QueueSessionLock::ownerProcess() const {
    qint64 pid = 0;
    QString host;
    QString application;
    QLockFile(lockPath_).getLockInfo(&pid, &host, &application);
    return pid;
}

} // namespace plovik
