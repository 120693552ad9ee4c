#pragma once

#include "platform/Keychain.h"

#include <QList>
#include <mutex>

namespace plovik {

// A keychain that lives in memory only; accounts are listed in the order they were first saved.
// Thread-safe. It can be switched to fail every call, as a keyring that does not answer does.
class MemoryKeychain : public Keychain {
public:
    bool findGenericPassword(const QString& service, const QString& account, QString* password,
                             Error* error = nullptr) override;
    bool saveGenericPassword(const QString& service, const QString& account, const QString& password,
                             Error* error = nullptr) override;
    bool deleteGenericPassword(const QString& service, const QString& account,
                               Error* error = nullptr) override;
    QStringList accountsForService(const QString& service, Error* error = nullptr) override;

    void setUnavailable(bool unavailable);

private:
    struct Item {
        QString service;
        QString account;
        QString password;
    };

    bool failIfUnavailable(Error* error) const;
    qsizetype indexOf(const QString& service, const QString& account) const;
    // The index of the stored item, else -1 with the error set (the keychain off, or no such item).
    qsizetype indexOfStored(const QString& service, const QString& account, Error* error) const;

    mutable std::mutex mutex_;
    QList<Item> items_;
    bool unavailable_ = false;
};

} // namespace plovik
