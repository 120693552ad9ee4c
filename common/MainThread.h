#pragma once

#include <functional>
#include <type_traits>

namespace plovik {

// True on the thread of the QCoreApplication (or when there is no application object).
bool isMainThread();

// Runs step on the main thread and waits for it; at once when already there.
void RunOnMainThreadSync(const std::function<void()>& step);

// Runs step on the main thread without waiting; at once when already there.
void RunOnMainThreadAsync(std::function<void()> step);

// The same as RunOnMainThreadSync, handing back the step's result.
template <typename Step> auto RunOnMainThreadSyncResult(Step&& step) -> std::invoke_result_t<Step> {
    using Result = std::invoke_result_t<Step>;
    if constexpr (std::is_void_v<Result>) {
        RunOnMainThreadSync(std::forward<Step>(step));
    } else {
        Result result{};
        RunOnMainThreadSync([&] { result = step(); });
        return result;
    }
}

} // namespace plovik
