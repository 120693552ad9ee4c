#include "app/startup/StartingInstanceWait.h"

#include "window/QueueSessionLock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace plovik {

std::optional<bool> StartingInstanceWait::runsThisProgram(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    const QString theirs = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    const QString ours = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (theirs.isEmpty() || ours.isEmpty())
        return std::nullopt;
    return theirs == ours;
}

StartingInstanceWait::Outcome StartingInstanceWait::handOver(const InstanceChannel& channel,
                                                             QueueSessionLock& lock,
                                                             const LaunchRequest& request,
                                                             const std::function<void(qint64)>& onLongWait,
                                                             int noticeAfterMs) {
    QElapsedTimer waited;
    waited.start();
    bool noticed = false;
    for (;;) {
        // Once connected, the holder's answer is awaited however busy its start is.
        if (channel.sendToRunningInstance(request, 1000))
            return Outcome::HandedOver;
        if (lock.tryLock())
            return Outcome::LockTaken;
        const qint64 holder = lock.ownerProcess();
        const std::optional<bool> sameProgram = runsThisProgram(holder);
        // A holder that has just ended leaves its lock to the next tryLock; one that stays unknown
        // (an unreadable lock file, a holder that ended and was never reaped) is not waited for
        // without end.
        const bool overdue = waited.elapsed() >= noticeAfterMs;
        if (sameProgram == false || (!sameProgram && overdue))
            return Outcome::HeldByAnotherProgram;
        if (overdue && !noticed) {
            noticed = true;
            if (onLongWait)
                onLongWait(holder);
        }
        QThread::msleep(200);
    }
}

} // namespace plovik
