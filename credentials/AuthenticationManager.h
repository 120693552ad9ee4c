#pragma once

#include "credentials/AuthenticationPromptDelegate.h"
#include "credentials/AuthenticationPromptWindowController.h"
#include "credentials/PKAuthToken.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace plovik {

class BackgroundKeychainSaver;
class Keychain;
class KeychainTimeoutGuard;
class UserDefaults;

// Which credentials go with a URL: those found or entered earlier in this run, then those in the
// keychain, then those written in the URL. Asks the user through the credential prompt after a
// server refused them, keeps the answer for the rest of the run and, only when asked, stores it in
// the keychain. One instance serves the process.
//
// Lookups run on the scheduler's readying thread, prompts and their answers on the main thread
// while that thread waits for them; the run cache is locked all the same, so other callers may
// look up from any thread. The keychain is asked only off the main thread: by lookups, and by
// saves, which go to a thread of their own. A keyring that once did not answer in time is not
// asked again for the rest of the run.
class AuthenticationManager : public AuthenticationPromptDelegate {
public:
    // The process's manager over the desktop keyring, created on first use from any thread.
    static AuthenticationManager& sharedManager();

    AuthenticationManager(std::shared_ptr<Keychain> keychain, UserDefaults& defaults);
    ~AuthenticationManager() override;

    AuthenticationManager(const AuthenticationManager&) = delete;
    AuthenticationManager& operator=(const AuthenticationManager&) = delete;

    // The URL's scheme and host as "scheme://host"; port, path and user info are not part of it.
    static QString getServiceNameFromURL(const QUrl& url);

    // The credentials for url, or none. Never asks the user and never writes the keychain; may wait
    // for the keyring (up to its time-out), so not for the main thread.
    PKAuthTokenPtr getCredentialsForURL(const QUrl& url);
    // Asks the user for credentials for url, starting from what the lookup finds in the run cache
    // and the URL; completion gets true when the user confirmed them, once the prompt has been
    // answered (before this returns when the view answers at once). Main thread only. The keychain is not
    // asked here: the lookup of the attempt that the server refused ran on the readying thread just before
    // and left what the keychain had in the run cache.
    void promptUserForCredentialsForURL(const QUrl& url, std::function<void(bool confirmed)> completion);

    // Waits until the keychain writes of confirmed prompts have ended, at most limit; false when
    // some had not. For the end of a run (and tests): nothing else waits for them.
    bool waitForKeychainSaves(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Keeps a new token for service for the rest of the run, replacing any earlier one.
    void cacheResultForService(const QString& service, const QString& username, const QString& password);
    // The token kept for service; when username is not empty, only if the token is for that user.
    PKAuthTokenPtr getCachedUsingService(const QString& service, const QString& username) const;

    AuthenticationPromptWindowController& promptController() { return promptController_; }
    bool popupDidSucceed() const { return popupDidSucceed_; }

    void promptCompletedWithResult(const PKAuthTokenPtr& result, bool shouldSave) override;
    void promptCanceled() override;

    // The user part of url: none when the URL has no user info or only a password
    // ("ftp://:pw@host"), "" for "ftp://@host".
    static std::optional<QString> userPartOfURL(const QUrl& url);
    // The name the current user logged in with.
    static QString loginName();

private:
    enum class KeychainUse { Ask, Skip };
    PKAuthTokenPtr lookUp(const QUrl& url, KeychainUse keychainUse);
    std::optional<QString> firstKeychainAccount(const QString& service);

    std::shared_ptr<KeychainTimeoutGuard> keychain_; // null without a keychain
    std::unique_ptr<BackgroundKeychainSaver> saver_;
    mutable std::mutex cacheMutex_;
    QHash<QString, PKAuthTokenPtr> cache_;
    AuthenticationPromptWindowController promptController_;
    bool popupDidSucceed_ = false;
};

} // namespace plovik
