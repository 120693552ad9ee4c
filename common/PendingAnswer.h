#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace plovik {

// An answer a background thread waits for while the main thread asks the user without blocking:
// the question's completion hands it over with answer(), a shutdown ends the wait with cancel().
// The first of the two counts; later calls change nothing.
template <typename Value> class PendingAnswer {
public:
    void answer(Value value) { settle(std::move(value)); }
    void cancel() { settle(std::nullopt); }

    // Blocks until answered or cancelled; none when cancelled.
    std::optional<Value> wait() {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, [this] { return done_; });
        return value_;
    }

private:
    void settle(std::optional<Value> value) {
        {
            std::lock_guard lock(mutex_);
            if (done_)
                return;
            done_ = true;
            value_ = std::move(value);
        }
        settled_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable settled_;
    bool done_ = false;
    std::optional<Value> value_;
};

} // namespace plovik
