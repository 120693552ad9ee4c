/*
 * Counts bytes against a fixed limit without a lock; each successful take yields a movable share
 * that gives its bytes back once.
 */
#include "engine/HeldBodyBudget.h"

#include <utility>

namespace plovik {

HeldBodyBudget& HeldBodyBudget::shared() {
    static HeldBodyBudget* budget = new HeldBodyBudget(sharedLimit); // outlives every record
    return *budget;
}

std::optional<HeldBodyBudget::Share> HeldBodyBudget::take(qint64 bytes) {
    qint64 used = used_.load();
    do {
        // A failed exchange reloads used, so the limit is tested again with the fresh count: with
        // 4194000 of 4194304 bytes used, 304 more fit and 305 do not.
        if (bytes < 0 || used + bytes > limit_)
            return std::nullopt;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return Share(this, bytes);
}

HeldBodyBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

HeldBodyBudget::Share& HeldBodyBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

HeldBodyBudget::Share::~Share() {
    release();
}

void HeldBodyBudget::Share::release() {
    if (budget_)
        budget_->used_.fetch_sub(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

} // namespace plovik
