/*
 * Keeps paused transfers open for a short while so that a driver can go on with them. hold
 * registers an answer with a process-wide keeper, which has weak references only, so the caller's
 * pointer decides how long the answer lives. From then on either take hands the multi handle over
 * or close ends the transfer, whichever empties the pointer first. A background thread, started by
 * the first successful hold, closes answers whose deadline has passed.
 */
#include "engine/HeldAnswer.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

namespace plovik {

namespace {

// The held answers of the process, and the thread that closes each at the end of its lifetime.
// Its lock is taken before an answer's own, never after.
struct Keeper {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::weak_ptr<HeldAnswer>> answers;
    bool ending = false;
    std::thread closer;

    // The flag is set under the mutex so that the closer cannot miss it between its test and its
    // wait; the join must come before the members the thread uses are destroyed.
    ~Keeper() {
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
        if (closer.joinable())
            closer.join();
    }

    // Under mutex: forgets the answers that were taken, closed or dropped.
    void forgetEnded() {
        answers.erase(std::remove_if(answers.begin(), answers.end(),
                                     [](const std::weak_ptr<HeldAnswer>& held) {
                                         const std::shared_ptr<HeldAnswer> answer = held.lock();
                                         return !answer || !answer->isOpen();
                                     }),
                      answers.end());
    }

    // Sleeps until the earliest deadline, or until notified when nothing is held. With answers
    // held at 0 and 1000 ms, it wakes at 3000 ms for the first, then waits until 4000 ms for the
    // second.
    void closeExpired() {
        std::unique_lock lock(mutex);
        while (!ending) {
            forgetEnded();
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::shared_ptr<HeldAnswer>> expired;
            auto next = std::chrono::steady_clock::time_point::max();
            for (const std::weak_ptr<HeldAnswer>& held : answers) {
                const std::shared_ptr<HeldAnswer> answer = held.lock();
                if (!answer)
                    continue;
                if (answer->expiredAt(now))
                    expired.push_back(answer);
                else
                    next = std::min(next, answer->deadline());
            }
            if (!expired.empty()) {
                lock.unlock();
                for (const std::shared_ptr<HeldAnswer>& answer : expired)
                    answer->close();
                expired.clear(); // the last reference may go here, outside the lock
                lock.lock();
                // The list may have changed while the lock was released, so everything is worked
                // out again before waiting.
                continue;
            }
            if (next == std::chrono::steady_clock::time_point::max())
                changed.wait(lock);
            else
                changed.wait_until(lock, next);
        }
    }
};

Keeper& keeper() {
    static Keeper instance;
    return instance;
}

// The easy handle is detached before its multi handle is freed, the order libcurl asks for.
void endTransfer(CURLM* multi, const CurlEasyPtr& handle) {
    curl_multi_remove_handle(multi, handle->curlHandle());
    curl_multi_cleanup(multi);
}

} // namespace

HeldAnswer::HeldAnswer(CURLM* multi, CurlEasyPtr handle)
    : multi_(multi), handle_(std::move(handle)), deadline_(std::chrono::steady_clock::now() + lifetime) {}

HeldAnswer::~HeldAnswer() {
    close();
}

std::shared_ptr<HeldAnswer> HeldAnswer::hold(CURLM* multi, CurlEasyPtr handle) {
    Keeper& all = keeper();
    std::shared_ptr<HeldAnswer> answer;
    {
        std::lock_guard lock(all.mutex);
        all.forgetEnded();
        // Ended answers were forgotten just above, so only open ones count towards the limit.
        if (all.answers.size() < most && !all.ending) {
            answer.reset(new HeldAnswer(multi, handle));
            all.answers.push_back(answer);
            if (!all.closer.joinable())
                all.closer = std::thread([&all] { all.closeExpired(); });
        }
    }
    if (!answer) {
        endTransfer(multi, handle);
        return nullptr;
    }
    // A closer waiting without a deadline has to wake up to learn of this one.
    all.changed.notify_all();
    return answer;
}

TakenAnswer HeldAnswer::take() {
    std::lock_guard lock(mutex_);
    // Only the multi pointer is cleared; handle_ is copied, so handle() still works after the
    // answer is taken.
    return {std::exchange(multi_, nullptr), handle_};
}

void HeldAnswer::close() {
    CURLM* multi = nullptr;
    {
        std::lock_guard lock(mutex_);
        multi = std::exchange(multi_, nullptr);
    }
    if (multi)
        endTransfer(multi, handle_);
}

bool HeldAnswer::isOpen() const {
    std::lock_guard lock(mutex_);
    return multi_ != nullptr;
}

std::size_t HeldAnswer::openCount() {
    Keeper& all = keeper();
    std::lock_guard lock(all.mutex);
    all.forgetEnded();
    return all.answers.size();
}

} // namespace plovik
