/*
 * Decides what a set of downloads allows by asking each question of the whole set: one fitting
 * download enables a command even if the others do not fit. The result is a plain value that goes
 * stale once a state changes.
 */
#include "app/queue/QueueCommandRules.h"

#include "common/States.h"

#include <algorithm>

namespace plovik {

namespace {

template <typename Predicate> bool any(const std::vector<RemoteFilePtr>& targets, Predicate predicate) {
    return std::any_of(targets.begin(), targets.end(),
                       [&](const RemoteFilePtr& file) { return predicate(*file); });
}

} // namespace

// A controllable running download together with a controllable paused one gives both pause and
// resume. With no targets, everything that depends on them is false, while startStop still follows
// windowState.
QueueCommandRules QueueCommandRules::of(const std::vector<RemoteFilePtr>& targets, int windowState) {
    QueueCommandRules rules;
    rules.pause = any(targets, [](const RemoteFile& file) {
        return file.supportsControl() && file.currentState() == RF_RUNNING;
    });
    rules.resume = any(targets, [](const RemoteFile& file) {
        const int state = file.currentState();
        return file.supportsControl() && (state == RF_READY || state == RF_PAUSED);
    });
    rules.reload = any(targets, [](const RemoteFile& file) {
        return file.currentState() != RF_SUCCEEDED && file.supportsRecovery();
    });
    rules.rename = any(targets, [](const RemoteFile& file) {
        const int state = file.currentState();
        return file.supportsRenaming() && (state == RF_READY || state == RF_RUNNING || state == RF_PAUSED);
    });
    rules.remove = !targets.empty();
    rules.reveal = any(targets, [](const RemoteFile& file) { return !file.activeFile().isEmpty(); });
    rules.startStop = windowState != QW_IDLE;
    return rules;
}

} // namespace plovik
