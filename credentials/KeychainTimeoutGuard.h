#pragma once

#include "platform/Keychain.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace plovik {

// A keychain in front of the desktop's keyring that remembers a keyring that stopped answering.
// Calls reach the keyring one at a time; after the first that timed out, every further call fails
// at once with TimedOut for as long as the guard lives (one run), and the silence is logged once.
// Without that, each download readied would wait out the whole time-out again.
//
// Calls may block for up to the keyring's time-out and belong on background threads; the lock
// that orders them is never taken on the main thread by the credential store.
class KeychainTimeoutGuard : public Keychain {
public:
    explicit KeychainTimeoutGuard(std::shared_ptr<Keychain> keyring);

    bool findGenericPassword(const QString& service, const QString& account, QString* password,
                             Error* error = nullptr) override;
    bool saveGenericPassword(const QString& service, const QString& account, const QString& password,
                             Error* error = nullptr) override;
    bool deleteGenericPassword(const QString& service, const QString& account,
                               Error* error = nullptr) override;
    QStringList accountsForService(const QString& service, Error* error = nullptr) override;

    // True once a call has timed out; the keyring is not asked again.
    bool keyringStoppedAnswering() const { return stoppedAnswering_.load(std::memory_order_acquire); }

private:
    // Runs call against the keyring unless it has stopped answering; false (with TimedOut in
    // error) when it is not asked.
    template <typename Call> bool ask(Error* error, Call&& call);
    void noteAnswer(const Error& error);

    std::shared_ptr<Keychain> keyring_;
    std::mutex callMutex_;
    std::atomic<bool> stoppedAnswering_{false};
};

} // namespace plovik
