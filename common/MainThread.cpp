#include "MainThread.h"

#include "common/MainThreadHandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace plovik {

namespace {

// The caller of RunOnMainThreadSync waits on this rather than on Qt's blocking connection, so
// that the hand-over is visible to ThreadSanitizer. The step signals it from a guard's
// destructor: a step dropped without running (the application is going away) still releases the
// caller.
struct HandOver {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void signalDone() {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
};

struct DoneGuard {
    std::shared_ptr<HandOver> handOver;
    DoneGuard(const DoneGuard&) = delete;
    DoneGuard(DoneGuard&& other) noexcept = default;
    explicit DoneGuard(std::shared_ptr<HandOver> state) : handOver(std::move(state)) {}
    ~DoneGuard() {
        if (handOver)
            handOver->signalDone();
    }
};

} // namespace

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void failOffMainThread(const char* where) {
    qFatal("%s must run on the main thread, and was called off it", where);
}

void RunOnMainThreadSync(const std::function<void()>& step) {
    if (isMainThread()) {
        step();
        return;
    }
    auto handOver = std::make_shared<HandOver>();
    auto guard = std::make_shared<DoneGuard>(handOver);
    QMetaObject::invokeMethod(QCoreApplication::instance(), handedToMainThread([&step, guard]() mutable {
                                  step();
                                  guard.reset();
                              }),
                              Qt::QueuedConnection);
    guard.reset(); // from here on only the queued step holds the guard
    handOver->wait();
}

void RunOnMainThreadAsync(std::function<void()> step) {
    if (isMainThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), handedToMainThread(std::move(step)),
                              Qt::QueuedConnection);
}

} // namespace plovik
