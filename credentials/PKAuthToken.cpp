/*
 * Holds one service's credentials behind a mutex and finds the SSH key pair on request. The key
 * lookups form a chain: pubKey() builds on privKey(), which searches the folder sshDir() resolves
 * from the settings, and an empty result at one step makes the next empty too. They use none of
 * the guarded members and so take no lock. Each accessor locks by itself, so a user name and
 * password read in turn may straddle another thread's change.
 */
#include "credentials/PKAuthToken.h"

#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace plovik {

PKAuthToken::PKAuthToken(const QString& service, const QString& username, const QString& password)
    : service_(service), username_(username), password_(password) {}

QString PKAuthToken::service() const {
    std::lock_guard lock(mutex_);
    return service_;
}

QString PKAuthToken::username() const {
    std::lock_guard lock(mutex_);
    return username_.isNull() ? QStringLiteral("") : username_;
}

QString PKAuthToken::password() const {
    std::lock_guard lock(mutex_);
    return password_.isNull() ? QStringLiteral("") : password_;
}

void PKAuthToken::setService(const QString& service) {
    std::lock_guard lock(mutex_);
    service_ = service;
}

void PKAuthToken::setUsername(const QString& username) {
    std::lock_guard lock(mutex_);
    username_ = username;
}

void PKAuthToken::setPassword(const QString& password) {
    std::lock_guard lock(mutex_);
    password_ = password;
}

QUrl PKAuthToken::sshDir() const {
    const QByteArray bookmark = UserDefaults::standard().data(SettingsKey::sshDirectoryBookmark());
    if (bookmark.isEmpty())
        return {};
    return Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope).value_or(QUrl());
}

QUrl PKAuthToken::privKey() const {
    const QUrl folder = sshDir();
    if (folder.isEmpty())
        return {};
    const QDir dir(folder.toLocalFile());
    // A missing folder gives an empty list and so no key. The listing is unsorted, so with both
    // id_rsa and id_dsa present the choice depends on the file system's order.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QString chosen;
    for (const QFileInfo& entry : entries)
        if (entry.fileName() == QStringLiteral("id_rsa") || entry.fileName() == QStringLiteral("id_dsa"))
            chosen = entry.absoluteFilePath();
    // The system's libssh2 signs RSA keys only with SHA-1, which current servers refuse; the
    // newer key types stand in when neither classic name is there.
    for (const char* fallback : {"id_ed25519", "id_ecdsa"}) {
        // Stops at the first name found: with both id_ed25519 and id_ecdsa present, the first pass
        // picks id_ed25519 and the second ends here.
        if (!chosen.isEmpty())
            break;
        for (const QFileInfo& entry : entries)
            if (entry.fileName() == QLatin1String(fallback))
                chosen = entry.absoluteFilePath();
    }
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(chosen);
}

QUrl PKAuthToken::pubKey() const {
    const QUrl key = privKey();
    if (key.isEmpty())
        return {};
    // The suffix is added to the whole file name, so id_rsa gives id_rsa.pub.
    return QUrl::fromLocalFile(key.toLocalFile() + QStringLiteral(".pub"));
}

} // namespace plovik
