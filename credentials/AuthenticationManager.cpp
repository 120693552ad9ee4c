/*
 * Finds the user name and password for a URL, keyed by scheme and host. A lookup goes through the
 * run cache, the keychain, the URL and at last the login name. A prompt starts from the same
 * lookup without the keychain; its answer comes back through the delegate calls, which fill the
 * cache and set popupDidSucceed_ before the completion reads it. The next lookup for that service
 * then finds the answer in the cache. cacheMutex_ guards the cache alone.
 */
#include "AuthenticationManager.h"

#include "credentials/BackgroundKeychainSaver.h"
#include "credentials/KeychainTimeoutGuard.h"
#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/UserDefaults.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace plovik {

AuthenticationManager& AuthenticationManager::sharedManager() {
    static AuthenticationManager manager(std::make_shared<SecretServiceKeychain>(), UserDefaults::standard());
    return manager;
}

// Lookups and saves share the one guarded keychain. saver_ tests the member, not the parameter,
// which has been moved from by then, so keychain_ must stay declared before saver_.
AuthenticationManager::AuthenticationManager(std::shared_ptr<Keychain> keychain, UserDefaults& defaults)
    : keychain_(keychain ? std::make_shared<KeychainTimeoutGuard>(std::move(keychain)) : nullptr),
      saver_(keychain_ ? std::make_unique<BackgroundKeychainSaver>(keychain_) : nullptr),
      promptController_(this, defaults) {}

// Defined here because the header only declares BackgroundKeychainSaver, and destroying the
// unique_ptr needs the whole type.
AuthenticationManager::~AuthenticationManager() = default;

QString AuthenticationManager::getServiceNameFromURL(const QUrl& url) {
    return QStringLiteral("%1://%2").arg(url.scheme(), url.host());
}

PKAuthTokenPtr AuthenticationManager::getCredentialsForURL(const QUrl& url) {
    return lookUp(url, KeychainUse::Ask);
}

PKAuthTokenPtr AuthenticationManager::lookUp(const QUrl& url, KeychainUse keychainUse) {
    const QString service = getServiceNameFromURL(url);
    std::optional<QString> username = userPartOfURL(url);
    const QString urlPassword = url.password(QUrl::FullyDecoded);

    // Without a user in the URL the name passed is empty, which accepts the cached token of
    // whichever user it is for.
    if (PKAuthTokenPtr cached = getCachedUsingService(service, username.value_or(QString())))
        return cached;

    const bool askKeychain = keychain_ && keychainUse == KeychainUse::Ask;
    if (!username && askKeychain)
        username = firstKeychainAccount(service);

    QString storedPassword;
    // A password found here wins over one written in the URL. It is cached so that a later prompt,
    // which skips the keychain, can start from it.
    if (username && askKeychain && keychain_->findGenericPassword(service, *username, &storedPassword)) {
        cacheResultForService(service, *username, storedPassword);
        return PKAuthToken::create(service, *username, storedPassword);
    }

    // Left until after the keychain lookup, which thus sees the empty name as written.
    if (username && username->isEmpty())
        username = loginName();
    if (!url.password().isNull() || username)
        return PKAuthToken::create(service, username.value_or(QString()), urlPassword);
    return nullptr;
}

void AuthenticationManager::promptUserForCredentialsForURL(const QUrl& url,
                                                           std::function<void(bool confirmed)> completion) {
    PKAuthTokenPtr token = lookUp(url, KeychainUse::Skip);
    if (!token) {
        // The prompt needs the service name even when nothing else is known.
        token = PKAuthToken::create(getServiceNameFromURL(url), userPartOfURL(url).value_or(QString()),
                                    url.password(QUrl::FullyDecoded));
    }
    // The delegate calls just before the completion set popupDidSucceed_ for this prompt.
    promptController_.promptAuthenticationForToken(token, [this, completion = std::move(completion)] {
        if (completion)
            completion(popupDidSucceed_);
    });
}

void AuthenticationManager::cacheResultForService(const QString& service, const QString& username,
                                                  const QString& password) {
    PKAuthTokenPtr token = PKAuthToken::create(service, username, password);
    std::lock_guard lock(cacheMutex_);
    // One token per service: caching "amy" for a host drops the one for "bob".
    cache_.insert(service, std::move(token));
}

PKAuthTokenPtr AuthenticationManager::getCachedUsingService(const QString& service,
                                                            const QString& username) const {
    PKAuthTokenPtr token;
    {
        // Held only while the entry is fetched; the comparison works on the local token. An
        // unknown service gives a null one.
        std::lock_guard lock(cacheMutex_);
        token = cache_.value(service);
    }
    if (token && !username.isEmpty() && token->username() != username)
        return nullptr;
    return token;
}

void AuthenticationManager::promptCompletedWithResult(const PKAuthTokenPtr& result, bool shouldSave) {
    // Cached before the save is handed over, so a retry finds the answer without waiting for the
    // keychain.
    cacheResultForService(result->service(), result->username(), result->password());
    if (shouldSave && saver_)
        saver_->save(result->service(), result->username(), result->password());
    popupDidSucceed_ = true;
}

bool AuthenticationManager::waitForKeychainSaves(std::chrono::milliseconds limit) {
    return !saver_ || saver_->waitUntilIdle(limit);
}

void AuthenticationManager::promptCanceled() {
    popupDidSucceed_ = false;
}

std::optional<QString> AuthenticationManager::userPartOfURL(const QUrl& url) {
    const QString user = url.userName(QUrl::FullyDecoded);
    if (!user.isEmpty())
        return user;
    // QUrl reads an empty user name as none; the user info tells "ftp://@host" (an empty user
    // part) from "ftp://host" and "ftp://:pw@host" (no user part).
    const QString userInfo = url.userInfo();
    // The colon marks a user info that holds only a password, since a non-empty user has already
    // returned.
    if (!userInfo.isNull() && !userInfo.contains(u':'))
        return QString(QLatin1String(""));
    return std::nullopt;
}

QString AuthenticationManager::loginName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null. The name points
    // into buffer, so it is copied into the QString before the buffer goes.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

std::optional<QString> AuthenticationManager::firstKeychainAccount(const QString& service) {
    if (!keychain_)
        return std::nullopt;
    const QStringList accounts = keychain_->accountsForService(service);
    if (accounts.isEmpty())
        return std::nullopt;
    return accounts.constFirst();
}

} // namespace plovik
