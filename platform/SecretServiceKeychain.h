#pragma once

#include "platform/Keychain.h"

#include <chrono>

namespace plovik {

// The keychain of the desktop: the freedesktop Secret Service (gnome-keyring, KWallet) through
// libsecret, on the session bus. Items carry a schema of ours with the attributes "service" and
// "account" and go into the default collection. Every call waits for the keyring at most the
// time-out given, so that no caller can be held forever by a keyring that does not answer.
// Finding and listing never unlock a locked collection (unlocking asks the user): a locked item
// counts as not there. Saving into a locked collection unlocks it, as the user asked to save.
class SecretServiceKeychain : public Keychain {
public:
    // The default stays below the bus's own reply time-out (25 s), so that this one decides.
    explicit SecretServiceKeychain(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    bool findGenericPassword(const QString& service, const QString& account, QString* password,
                             Error* error = nullptr) override;
    bool saveGenericPassword(const QString& service, const QString& account, const QString& password,
                             Error* error = nullptr) override;
    bool deleteGenericPassword(const QString& service, const QString& account,
                               Error* error = nullptr) override;
    QStringList accountsForService(const QString& service, Error* error = nullptr) override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace plovik
