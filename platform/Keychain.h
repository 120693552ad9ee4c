#pragma once

#include "common/Error.h"

#include <QString>
#include <QStringList>

namespace plovik {

namespace KeychainError {
inline QString domain() {
    return QStringLiteral("com.orrinlab.plovik.keychain");
}
inline constexpr qint64 ItemNotFound = 1;
inline constexpr qint64 Unavailable = 2;
inline constexpr qint64 TimedOut = 3;
// What every keychain answers for a (service, account) that has no item.
inline Error itemNotFound() {
    return Error(domain(), ItemNotFound,
                 QStringLiteral("The specified item could not be found in the keychain."));
}
} // namespace KeychainError

// Generic passwords kept by the desktop's keyring, one per (service, account). Calls may block
// their thread for as long as the keyring takes to answer, within the implementation's time-out.
class Keychain {
public:
    virtual ~Keychain() = default;

    // The password stored for (service, account). False with ItemNotFound when there is none.
    virtual bool findGenericPassword(const QString& service, const QString& account, QString* password,
                                     Error* error = nullptr) = 0;
    // Adds the item, or replaces the password of the item already stored for (service, account).
    virtual bool saveGenericPassword(const QString& service, const QString& account, const QString& password,
                                     Error* error = nullptr) = 0;
    // False with ItemNotFound when there was nothing to delete.
    virtual bool deleteGenericPassword(const QString& service, const QString& account,
                                       Error* error = nullptr) = 0;
    // The accounts stored for service, in the keyring's own order; empty (with error set) on failure.
    virtual QStringList accountsForService(const QString& service, Error* error = nullptr) = 0;
};

} // namespace plovik
