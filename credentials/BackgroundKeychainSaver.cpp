/*
 * Hands passwords from the caller to a detached worker thread through one shared queue. A save
 * appends an item and starts a worker only when none is running; the worker writes the items in
 * order and ends once the queue is empty. The queue's mutex guards both the items and the writing
 * flag.
 */
#include "BackgroundKeychainSaver.h"

#include "platform/Keychain.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace plovik {

struct BackgroundKeychainSaver::Queue {
    struct Item {
        QString service;
        QString account;
        QString password;
    };

    std::shared_ptr<Keychain> keychain;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Item> items;
    bool writing = false;

    // The worker's loop; it ends when nothing is left, and the next save starts a new one.
    static void drain(const std::shared_ptr<Queue>& queue) {
        std::unique_lock lock(queue->mutex);
        while (!queue->items.empty()) {
            Item item = std::move(queue->items.front());
            queue->items.pop_front();
            // The lock is released during the write, so a slow keyring does not block save().
            lock.unlock();
            queue->keychain->saveGenericPassword(item.service, item.account, item.password);
            item.password.fill(u'\0');
            lock.lock();
        }
        // Cleared under the same lock that saw the queue empty, so a concurrent save is either
        // taken by this loop or starts a new worker.
        queue->writing = false;
        queue->idle.notify_all();
    }
};

BackgroundKeychainSaver::BackgroundKeychainSaver(std::shared_ptr<Keychain> keychain)
    : queue_(std::make_shared<Queue>()) {
    queue_->keychain = std::move(keychain);
}

BackgroundKeychainSaver::~BackgroundKeychainSaver() = default;

void BackgroundKeychainSaver::save(const QString& service, const QString& account, const QString& password) {
    std::lock_guard lock(queue_->mutex);
    queue_->items.push_back({service, account, password});
    if (queue_->writing)
        return;
    queue_->writing = true;
    // The thread's own reference keeps the queue and keychain alive after the saver is destroyed.
    std::thread([queue = queue_] { Queue::drain(queue); }).detach();
}

bool BackgroundKeychainSaver::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(queue_->mutex);
    return queue_->idle.wait_for(lock, limit, [&] { return !queue_->writing; });
}

} // namespace plovik
