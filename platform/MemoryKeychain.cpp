/*
 * Keeps service, account and password triples in a list and answers the keychain calls by linear
 * search. Each public method takes the mutex for its whole run, and the private helpers rely on
 * that: the mutex is not recursive, so a helper that locked it again would deadlock. While the
 * keychain is switched unavailable, lookups and changes fail before the list is touched.
 */
#include "MemoryKeychain.h"

namespace plovik {

bool MemoryKeychain::findGenericPassword(const QString& service, const QString& account, QString* password,
                                         Error* error) {
    std::lock_guard lock(mutex_);
    const qsizetype index = indexOfStored(service, account, error);
    if (index < 0)
        return false;
    // password may be null, which turns the call into a test for whether the item exists.
    if (password)
        *password = items_[index].password;
    return true;
}

bool MemoryKeychain::saveGenericPassword(const QString& service, const QString& account,
                                         const QString& password, Error* error) {
    std::lock_guard lock(mutex_);
    if (failIfUnavailable(error))
        return false;
    // Updating in place keeps at most one item per service and account pair, and leaves the
    // account at its old position in accountsForService.
    const qsizetype index = indexOf(service, account);
    if (index < 0)
        items_.append({service, account, password});
    else
        items_[index].password = password;
    return true;
}

bool MemoryKeychain::deleteGenericPassword(const QString& service, const QString& account, Error* error) {
    std::lock_guard lock(mutex_);
    const qsizetype index = indexOfStored(service, account, error);
    if (index < 0)
        return false;
    items_.removeAt(index);
    return true;
}

QStringList MemoryKeychain::accountsForService(const QString& service, Error* error) {
    std::lock_guard lock(mutex_);
    if (failIfUnavailable(error))
        return {};
    // An empty list with no error set means that the service has no accounts; when unavailable,
    // the list is empty too but the error is set.
    QStringList accounts;
    for (const Item& item : items_) {
        if (item.service == service)
            accounts.append(item.account);
    }
    return accounts;
}

void MemoryKeychain::setUnavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    // The stored items stay, so they can be found again once the keychain is switched back on.
    unavailable_ = unavailable;
}

bool MemoryKeychain::failIfUnavailable(Error* error) const {
    if (!unavailable_)
        return false;
    setError(error, Error(KeychainError::domain(), KeychainError::Unavailable,
                          QStringLiteral("The keychain is not available.")));
    return true;
}

qsizetype MemoryKeychain::indexOfStored(const QString& service, const QString& account, Error* error) const {
    if (failIfUnavailable(error))
        return -1;
    const qsizetype index = indexOf(service, account);
    if (index < 0)
        setError(error, KeychainError::itemNotFound());
    return index;
}

qsizetype MemoryKeychain::indexOf(const QString& service, const QString& account) const {
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_[i].service == service && items_[i].account == account)
            return i;
    }
    return -1;
}

} // namespace plovik
