/*
 * Carries signals from a handler to Qt through a pipe: handle() writes the signal number, the
 * notifier wakes the event loop, and readPipe() emits the matching Qt signal. Termination also
 * sets a flag and writes to a second pipe, for code that is waiting outside the event loop. The
 * pipes and the flag are file-wide, so a second watcher would replace the pipes of the first.
 */
#include "cli/SignalWatcher.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plovik {

namespace {
int pipeFds[2] = {-1, -1};
int terminationFds[2] = {-1, -1}; // written on termination only, never read
// Atomic rather than sig_atomic_t: the handler may run on any thread.
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // Both ends are non-blocking: a full pipe cannot stall the handler, and readPipe() can read
    // until nothing is left. The handlers are installed only after the pipes exist.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (::pipe2(terminationFds, O_CLOEXEC | O_NONBLOCK) != 0)
        terminationFds[0] = terminationFds[1] = -1;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPipe(); });
    struct sigaction action = {};
    action.sa_handler = &SignalWatcher::handle;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a question waiting on the terminal ends with the signal, so the run can
    // save its progress at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGWINCH, SIG_DFL);
}

bool SignalWatcher::terminationPending() {
    return pending.load();
}

int SignalWatcher::terminationDescriptor() {
    return terminationFds[0];
}

void SignalWatcher::handle(int signalNumber) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (signalNumber != SIGWINCH) {
        pending.store(true);
        [[maybe_unused]] const ssize_t woken = ::write(terminationFds[1], &byte, 1);
    }
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

void SignalWatcher::readPipe() {
    unsigned char byte = 0;
    // Several size changes waiting together give one windowResized, after any termination.
    bool resized = false;
    while (::read(pipeFds[0], &byte, 1) == 1) {
        if (byte == SIGWINCH)
            resized = true;
        else
            emit terminationRequested(byte);
    }
    if (resized)
        emit windowResized();
}

} // namespace plovik
