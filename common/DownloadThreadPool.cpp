#include "DownloadThreadPool.h"

#include <vector>

namespace plovik {

DownloadThreadPool::~DownloadThreadPool() {
    waitForAll();
}

DownloadThreadPool& DownloadThreadPool::shared() {
    static DownloadThreadPool pool;
    return pool;
}

void DownloadThreadPool::start(std::function<void()> work) {
    reapFinished();
    auto worker = std::make_shared<Worker>();
    std::lock_guard lock(mutex_);
    workers_.push_back(worker);
    worker->thread = std::thread([this, worker, work = std::move(work)] {
        work();
        std::lock_guard doneLock(mutex_);
        worker->finished = true;
    });
}

void DownloadThreadPool::reapFinished() {
    std::vector<std::shared_ptr<Worker>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->finished) {
                done.push_back(*it);
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : done)
        worker->thread.join();
}

void DownloadThreadPool::waitForAll() {
    for (;;) {
        std::shared_ptr<Worker> next;
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty())
                return;
            next = workers_.front();
            workers_.pop_front();
        }
        if (next->thread.joinable())
            next->thread.join();
    }
}

int DownloadThreadPool::activeCount() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (auto& worker : workers_)
        count += worker->finished ? 0 : 1;
    return count;
}

} // namespace plovik
