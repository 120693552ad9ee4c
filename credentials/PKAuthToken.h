#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>

namespace plovik {

// The credentials of one service (scheme and host) that travel with a download: a user name,
// a password and, for SFTP, the key pair found in the SSH key folder chosen in the settings.
// Shared between the credential store, the record being prepared and every transfer handle;
// reads and writes may come from any thread.
class PKAuthToken {
public:
    PKAuthToken(const QString& service, const QString& username, const QString& password);

    static std::shared_ptr<PKAuthToken> create(const QString& service, const QString& username,
                                               const QString& password) {
        return std::make_shared<PKAuthToken>(service, username, password);
    }

    QString service() const;
    QString username() const; // "" when unset, never null
    QString password() const; // "" when unset, never null
    void setService(const QString& service);
    void setUsername(const QString& username);
    void setPassword(const QString& password);

    // Recomputed on every read from the "SSHDirectoryBookmark" setting; empty when none.
    QUrl sshDir() const;
    // The private key file in sshDir(): "id_rsa" or "id_dsa" (the one listed later wins);
    // without either, "id_ed25519", then "id_ecdsa". Empty when there is none.
    QUrl privKey() const;
    // privKey() with ".pub" appended, whether or not that file exists; empty without privKey().
    QUrl pubKey() const;

private:
    mutable std::mutex mutex_;
    QString service_;
    QString username_;
    QString password_;
};

using PKAuthTokenPtr = std::shared_ptr<PKAuthToken>;

} // namespace plovik
