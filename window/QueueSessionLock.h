#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace plovik {

// The saved queue belongs to one process at a time: a lock file beside the settings file, held
// for as long as an object of this process that took it lives. A lock left by a process that is
// gone is taken over. Within one process the lock is shared: a second object for the same file
// takes part in the hold instead of failing against its own process, so start-up can hand the
// lock to the queue window without letting go of it in between.
class QueueSessionLock {
public:
    explicit QueueSessionLock(const QString& settingsFilePath);

    // False when another process holds it.
    bool tryLock();
    bool isLocked() const { return held_ != nullptr; }
    // The process holding the lock, after tryLock failed; 0 when unknown.
    qint64 ownerProcess() const;

private:
    QString lockPath_;
    std::shared_ptr<QLockFile> held_;
};

} // namespace plovik
