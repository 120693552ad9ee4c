#pragma once

#include "engine/CurlEasy.h"
#include "engine/CurlMulti.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plovik {

// One pass over a download's ranges: at most `connections` of them transfer at once, spread over
// up to `threads` transfer threads (the calling thread is the first), each with a driver of its
// own. A connection that ends its transfer takes a range still waiting for one; one whose range is
// done takes what `split` cuts off another range. Every range a connection takes is marked with
// that connection's number (CurlEasy::carrier), the first `connections` ranges with 0, 1, ... The
// watch runs on whichever thread still has transfers, so it goes on until the last one ends. The
// pass returns when every thread's transfers have ended.
class TransferPass {
public:
    // Answers a range cut off another for the connection that `freed` ended on, or null.
    using Split = std::function<CurlEasyPtr(const CurlEasy& freed)>;
    // Looked at about every CurlMulti::watchInterval while transfers run, with the connections
    // that have ended for want of work while no range waits for one: answers the rests of ranges
    // whose transfers it ended early, each of which waits for the next free connection.
    using Watch = std::function<std::vector<CurlEasyPtr>(std::size_t spareConnections)>;

    // held: the probe's answer that the first of handles goes on with, over the first thread.
    TransferPass(std::vector<CurlEasyPtr> handles, std::size_t connections, std::size_t threads,
                 std::shared_ptr<ConnectionRateShare> rateShare, Split split, Watch watch = {},
                 TakenAnswer held = {});

    void run();

    // The transfer threads for a download of `connections` connections: one per core, at most
    // maxThreads, never more than the connections.
    static std::size_t threadsFor(std::size_t connections, std::size_t cores);
    // The cores this process may run on (its affinity, as taskset sets it), at least 1.
    static std::size_t usableCores();
    static constexpr std::size_t maxThreads = 4;

private:
    // The range the connection that carried `ended` takes next, marked as that connection's.
    CurlEasyPtr nextWork(const CurlEasy& ended);
    CurlEasyPtr takeWaiting();
    void watchRanges();

    std::vector<std::vector<CurlEasyPtr>> groups_;
    std::mutex waitingMutex_;
    std::deque<CurlEasyPtr> waiting_;
    std::atomic<std::size_t> spare_{0};              // connections that ended finding no work
    std::atomic<std::int64_t> watchedAt_{0};         // steady nanoseconds of the last watch, any thread's
    std::shared_ptr<ConnectionRateShare> rateShare_; // the download's, shared by every thread's driver
    Split split_;
    Watch watch_;
    TakenAnswer held_;
};

} // namespace plovik
