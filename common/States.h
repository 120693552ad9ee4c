#pragma once

namespace plovik {

// States of a download record. Filters, counts and row texts compare these numbers.
enum RemoteFileState : int {
    RF_INIT = 0,
    RF_READYING = 1,
    RF_READY = 2,
    RF_RUNNING = 3,
    RF_PAUSED = 4,
    RF_FAILED = 5,
    RF_STOPPED = 6,
    RF_SUCCEEDED = 7,
};

// States of one transfer handle (one connection of a download).
enum CurlEasyState : int {
    CE_IDLE = 0,
    CE_PAUSE_REQUESTED = 1,
    CE_PAUSED = 2,
    CE_RESUME_REQUESTED = 3,
    CE_RUNNING = 4,
    CE_STOP_REQUESTED = 5,
    CE_COMPLETE = 6,
    CE_FAILED = 7,
};

// States of the queue window; the queue runs by itself exactly in QW_RUNNING.
enum QueueWindowState : int {
    QW_IDLE = 0,
    QW_PENDING = 1,
    QW_RUNNING = 2,
    QW_PAUSED = 3,
};

} // namespace plovik
