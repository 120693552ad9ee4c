#pragma once

#include <type_traits>
#include <utility>

// g++ names a ThreadSanitizer build with __SANITIZE_THREAD__, clang through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define PLOVIK_TSAN_HAND_OVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLOVIK_TSAN_HAND_OVER 1
#endif
#endif

#if defined(PLOVIK_TSAN_HAND_OVER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace plovik {

// A step queued onto the main thread through Qt. Qt hands its queued calls over under locks that
// ThreadSanitizer cannot see (the system's Qt is not built with it), so every queued step would
// look like a race between the thread that queued it and the main thread that runs and frees it.
// In a ThreadSanitizer build this wrapper tells it of the hand-over: the queuing thread releases
// when Qt moves the step into its call object, and the main thread acquires before the step runs;
// the thread that frees the call object acquires first. Elsewhere it is the step itself.
#if defined(PLOVIK_TSAN_HAND_OVER)
template <typename Step> class MainThreadHandOver {
public:
    explicit MainThreadHandOver(Step step) : step_(std::move(step)) {}
    MainThreadHandOver(MainThreadHandOver&& other) noexcept : step_(std::move(other.step_)) {
        __tsan_release(this);
    }
    MainThreadHandOver(const MainThreadHandOver&) = delete;
    MainThreadHandOver& operator=(const MainThreadHandOver&) = delete;
    MainThreadHandOver& operator=(MainThreadHandOver&&) = delete;
    ~MainThreadHandOver() { __tsan_acquire(this); }

    // Qt frees the call object on whichever thread drops it last, the main thread or the one that
    // queued it, so the main thread also releases once the step has run.
    void operator()() {
        __tsan_acquire(this);
        step_();
        __tsan_release(this);
    }

private:
    Step step_;
};

template <typename Step> auto handedToMainThread(Step&& step) {
    return MainThreadHandOver<std::decay_t<Step>>(std::forward<Step>(step));
}
#else
template <typename Step> decltype(auto) handedToMainThread(Step&& step) {
    return std::forward<Step>(step);
}
#endif

} // namespace plovik
