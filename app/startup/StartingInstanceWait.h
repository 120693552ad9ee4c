#pragma once

#include "app/startup/InstanceChannel.h"

#include <QtGlobal>
#include <functional>
#include <optional>

namespace plovik {

class QueueSessionLock;

// A plovik started while another one holds the saved queue: that one has taken the lock and is
// about to listen (on a loaded machine that can take a while), or it has ended, or it is a
// program that never listens (plovik-cli queue). The request is handed over once the holder
// listens, for as long as the holder runs this program and keeps the lock; a lock its holder
// left is taken instead.
class StartingInstanceWait {
public:
    enum class Outcome {
        HandedOver, // the running instance took the request
        LockTaken,  // the holder ended: this process holds the lock now and starts as the first
        HeldByAnotherProgram,
    };

    // onLongWait is called once, with the holder's process id, when noticeAfterMs have passed.
    static Outcome handOver(const InstanceChannel& channel, QueueSessionLock& lock,
                            const LaunchRequest& request,
                            const std::function<void(qint64 holder)>& onLongWait, int noticeAfterMs = 5'000);

    // Whether process pid runs the same executable as this process; nullopt when that cannot be
    // told (no such process, or no process id).
    static std::optional<bool> runsThisProgram(qint64 pid);
};

} // namespace plovik
