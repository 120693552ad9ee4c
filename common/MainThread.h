#pragma once

#include <functional>
#include <type_traits>

namespace plovik {

// True on the thread of the QCoreApplication (or when there is no application object).
bool isMainThread();

// Whether debug and sanitizer builds check that main-thread entry points run there.
#if !defined(NDEBUG) || defined(PLOVIK_THREAD_CHECKS)
inline constexpr bool mainThreadChecks = true;
#else
inline constexpr bool mainThreadChecks = false;
#endif

// Stops the program, naming where, when called off the main thread.
[[noreturn]] void failOffMainThread(const char* where);

// At the top of what only the main thread may do (change the list, a record's state, the
// window's state): a debug or sanitizer build stops there when another thread calls it, where
// a release build would go on into a race.
#define PK_ASSERT_MAIN_THREAD()                                                                              \
    do {                                                                                                     \
        if constexpr (::plovik::mainThreadChecks) {                                                          \
            if (!::plovik::isMainThread())                                                                   \
                ::plovik::failOffMainThread(__func__);                                                       \
        }                                                                                                    \
    } while (false)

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
