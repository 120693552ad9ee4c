#pragma once

#include <QtGlobal>
#include <atomic>
#include <optional>

namespace plovik {

// The memory that whole small files read by their probes may take while they wait for their
// downloads to start. Readying runs ahead of the starts (every download added is readied, and a
// paused queue starts none), so without a bound a long list of small files would be held in memory
// at once; a download that finds the budget spent keeps its file in a bundle instead.
class HeldBodyBudget {
public:
    // Bytes handed back when it ends.
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

    private:
        friend class HeldBodyBudget;
        Share(HeldBodyBudget* budget, qint64 bytes) : budget_(budget), bytes_(bytes) {}
        void release();

        HeldBodyBudget* budget_ = nullptr;
        qint64 bytes_ = 0;
    };

    explicit HeldBodyBudget(qint64 limit) : limit_(limit) {}
    // The process's budget.
    static HeldBodyBudget& shared();

    // A share of bytes, or none when less than that is left.
    std::optional<Share> take(qint64 bytes);
    qint64 used() const { return used_.load(); }

    // Sixteen of the largest such files, more than wait for a free slot at once; readying that
    // runs further ahead than that keeps its files in bundles.
    static constexpr qint64 sharedLimit = 4 * 1024 * 1024;

private:
    const qint64 limit_;
    std::atomic<qint64> used_{0};
};

} // namespace plovik
