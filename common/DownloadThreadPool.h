#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace plovik {

// Gives every started download a thread of its own for the whole transfer. Unbounded:
// a paused download keeps its thread. Threads are joined when they end (at the next
// start) and all remaining ones by waitForAll() or the destructor.
class DownloadThreadPool {
public:
    DownloadThreadPool() = default;
    ~DownloadThreadPool();

    DownloadThreadPool(const DownloadThreadPool&) = delete;
    DownloadThreadPool& operator=(const DownloadThreadPool&) = delete;

    // The process-wide pool.
    static DownloadThreadPool& shared();

    void start(std::function<void()> work);
    void waitForAll();
    int activeCount();

private:
    struct Worker {
        std::thread thread;
        bool finished = false;
    };
    void reapFinished();

    std::mutex mutex_;
    std::list<std::shared_ptr<Worker>> workers_;
};

} // namespace plovik
