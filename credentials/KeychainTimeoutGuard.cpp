/*
 * Passes each keychain call through ask(), which runs it under one mutex and inspects the error it
 * leaves. The first time-out sets a flag that is never cleared, and from then on ask() fails
 * without touching the keyring. The flag is read once before the lock, so that later calls need
 * not queue, and again once the lock is held.
 */
#include "KeychainTimeoutGuard.h"

#include "common/Log.h"

namespace plovik {

namespace {

Error notAskedAgain() {
    return Error(KeychainError::domain(), KeychainError::TimedOut,
                 QStringLiteral("The keyring did not answer earlier in this run and is not asked again."));
}

} // namespace

KeychainTimeoutGuard::KeychainTimeoutGuard(std::shared_ptr<Keychain> keyring)
    : keyring_(std::move(keyring)) {}

template <typename Call> bool KeychainTimeoutGuard::ask(Error* error, Call&& call) {
    if (!keyringStoppedAnswering()) {
        std::lock_guard lock(callMutex_);
        // A call that waited here behind one that timed out need not wait out its own time-out.
        if (!keyringStoppedAnswering()) {
            // A local error lets a time-out be noticed even when the caller passed no error to
            // fill. It is copied out only on failure, so a successful call leaves the caller's
            // error untouched.
            Error answer;
            const bool done = call(&answer);
            noteAnswer(answer);
            if (!done)
                setError(error, answer);
            return done;
        }
    }
    setError(error, notAskedAgain());
    return false;
}

void KeychainTimeoutGuard::noteAnswer(const Error& error) {
    if (!error.is(KeychainError::domain(), KeychainError::TimedOut))
        return;
    // The exchange returns the previous value, so only the call that turns the flag from false to
    // true logs.
    if (!stoppedAnswering_.exchange(true, std::memory_order_acq_rel))
        PKLogWarn("The keyring did not answer in time ({}); it is not asked again until Plovik restarts",
                  error.description());
}

bool KeychainTimeoutGuard::findGenericPassword(const QString& service, const QString& account,
                                               QString* password, Error* error) {
    return ask(error, [&](Error* answer) {
        return keyring_->findGenericPassword(service, account, password, answer);
    });
}

bool KeychainTimeoutGuard::saveGenericPassword(const QString& service, const QString& account,
                                               const QString& password, Error* error) {
    return ask(error, [&](Error* answer) {
        return keyring_->saveGenericPassword(service, account, password, answer);
    });
}

bool KeychainTimeoutGuard::deleteGenericPassword(const QString& service, const QString& account,
                                                 Error* error) {
    return ask(error,
               [&](Error* answer) { return keyring_->deleteGenericPassword(service, account, answer); });
}

QStringList KeychainTimeoutGuard::accountsForService(const QString& service, Error* error) {
    QStringList accounts;
    ask(error, [&](Error* answer) {
        accounts = keyring_->accountsForService(service, answer);
        // A list carries no success flag, so a null error stands for success here. When the
        // keyring is not asked, the list stays empty and only the error tells that from a service
        // without accounts.
        return answer->isNull();
    });
    return accounts;
}

} // namespace plovik
