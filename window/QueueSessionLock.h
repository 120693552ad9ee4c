#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace plovik {

// The saved queue belongs to one process at a time: a lock file beside the settings file, held
// for as long as this object lives. A lock left by a process that is gone is taken over.
class QueueSessionLock {
public:
    explicit QueueSessionLock(const QString& settingsFilePath);

    // False when another process holds it.
    bool tryLock();
    bool isLocked() const { return lock_ && lock_->isLocked(); }
    // The process holding the lock, after tryLock failed; 0 when unknown.
    qint64 ownerProcess() const;

private:
    std::unique_ptr<QLockFile> lock_;
};

} // namespace plovik
