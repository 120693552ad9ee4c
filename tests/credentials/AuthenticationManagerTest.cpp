#include "credentials/AuthenticationManager.h"

#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/credentials/ScriptedPromptView.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

using namespace plovik;
using namespace plovik::test;

namespace {

struct Item {
    const char* service;
    const char* account;
    const char* password;
};

struct Credentials {
    QString username;
    QString password;
};

const QString kLoginName = QStringLiteral("<login name>");

struct LookupCase {
    const char* name;
    const char* url;
    std::vector<Item> cached;
    std::vector<Item> stored;
    std::optional<Credentials> expected;         // none: no token
    std::optional<Credentials> cachedAfterwards; // what the cache holds for the URL's service
    bool sameObjectAsCached = false;
};

class CredentialStore : public testing::Test {
protected:
    TempDir dir;
    UserDefaults defaults{dir.file(QStringLiteral("plovik.conf"))};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    AuthenticationManager manager{keychain, defaults};
    std::shared_ptr<ScriptedPromptView> view = std::make_shared<ScriptedPromptView>();

    void SetUp() override { manager.promptController().setView(view); }

    void store(const std::vector<Item>& items) {
        for (const Item& item : items)
            keychain->saveGenericPassword(QString::fromUtf8(item.service), QString::fromUtf8(item.account),
                                          QString::fromUtf8(item.password));
    }
};

void expectToken(const PKAuthTokenPtr& token, const std::optional<Credentials>& expected,
                 const QString& service) {
    if (!expected) {
        EXPECT_EQ(token, nullptr);
        return;
    }
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->service(), service);
    const QString username =
        expected->username == kLoginName ? AuthenticationManager::loginName() : expected->username;
    EXPECT_EQ(token->username(), username);
    EXPECT_EQ(token->password(), expected->password);
}

TEST_F(CredentialStore, LooksInTheRunCacheThenTheKeychainThenTheURL) {
    const std::vector<LookupCase> cases = {
        {"nothing anywhere", "ftp://files.example/a.iso", {}, {}, std::nullopt, std::nullopt},
        {"a password without a user part",
         "ftp://:secret@files.example/a.iso",
         {},
         {},
         Credentials{"", "secret"},
         std::nullopt},
        {"an empty user part stands for the login name",
         "ftp://@files.example/a.iso",
         {},
         {},
         Credentials{kLoginName, ""},
         std::nullopt},
        {"the URL's own credentials are used but not kept",
         "ftp://ann:from-url@files.example/a.iso",
         {},
         {},
         Credentials{"ann", "from-url"},
         std::nullopt},
        {"the keychain's password beats the URL's and is kept",
         "ftp://ann:old@files.example/a.iso",
         {},
         {{"ftp://files.example", "ann", "stored"}},
         Credentials{"ann", "stored"},
         Credentials{"ann", "stored"}},
        {"without a user part the first account of the keychain is taken",
         "ftp://files.example/a.iso",
         {},
         {{"ftp://files.example", "bob", "bob-pw"}, {"ftp://files.example", "carl", "carl-pw"}},
         Credentials{"bob", "bob-pw"},
         Credentials{"bob", "bob-pw"}},
        {"a token cached for another user is passed by for the keychain",
         "ftp://bob@files.example/a.iso",
         {{"ftp://files.example", "ann", "ann-pw"}},
         {{"ftp://files.example", "bob", "bob-pw"}},
         Credentials{"bob", "bob-pw"},
         Credentials{"bob", "bob-pw"}},
        {"a token cached for another user is passed by for the URL",
         "ftp://bob:from-url@files.example/a.iso",
         {{"ftp://files.example", "ann", "ann-pw"}},
         {},
         Credentials{"bob", "from-url"},
         Credentials{"ann", "ann-pw"}},
        {"a cached token beats the URL's own password",
         "ftp://:from-url@files.example/a.iso",
         {{"ftp://files.example", "ann", "ann-pw"}},
         {{"ftp://files.example", "bob", "bob-pw"}},
         Credentials{"ann", "ann-pw"},
         Credentials{"ann", "ann-pw"},
         true},
        {"a token cached for the URL's user",
         "ftp://ann:from-url@files.example/a.iso",
         {{"ftp://files.example", "ann", "ann-pw"}},
         {},
         Credentials{"ann", "ann-pw"},
         Credentials{"ann", "ann-pw"},
         true},
        {"an empty user part takes the cached token whatever its user",
         "ftp://@files.example/a.iso",
         {{"ftp://files.example", "ann", "ann-pw"}},
         {},
         Credentials{"ann", "ann-pw"},
         Credentials{"ann", "ann-pw"},
         true},
        {"another port and path are the same service",
         "ftp://files.example:2121/other/b.iso",
         {},
         {{"ftp://files.example", "ann", "stored"}},
         Credentials{"ann", "stored"},
         Credentials{"ann", "stored"}},
        {"sftp on the same host is another service",
         "sftp://files.example/a.iso",
         {{"ftp://files.example", "ann", "ann-pw"}},
         {{"ftp://files.example", "ann", "stored"}},
         std::nullopt,
         std::nullopt},
    };
    for (const LookupCase& lookup : cases) {
        SCOPED_TRACE(lookup.name);
        auto keychainOfCase = std::make_shared<MemoryKeychain>();
        AuthenticationManager store(keychainOfCase, defaults);
        for (const Item& item : lookup.cached)
            store.cacheResultForService(QString::fromUtf8(item.service), QString::fromUtf8(item.account),
                                        QString::fromUtf8(item.password));
        for (const Item& item : lookup.stored)
            keychainOfCase->saveGenericPassword(QString::fromUtf8(item.service),
                                                QString::fromUtf8(item.account),
                                                QString::fromUtf8(item.password));
        const QUrl url(QString::fromUtf8(lookup.url));
        const QString service = AuthenticationManager::getServiceNameFromURL(url);
        const PKAuthTokenPtr cachedBefore = store.getCachedUsingService(service, {});

        const PKAuthTokenPtr token = store.getCredentialsForURL(url);

        expectToken(token, lookup.expected, service);
        expectToken(store.getCachedUsingService(service, {}), lookup.cachedAfterwards, service);
        if (lookup.sameObjectAsCached) {
            EXPECT_EQ(token, cachedBefore);
        }
        EXPECT_EQ(keychainOfCase->accountsForService(service).size(),
                  std::count_if(lookup.stored.begin(), lookup.stored.end(),
                                [&](const Item& item) { return QString::fromUtf8(item.service) == service; }))
            << "a lookup never writes the keychain";
    }
}

TEST_F(CredentialStore, ServiceIsSchemeAndHost) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"ftp://ann:pw@files.example:2121/pub/a.iso?x=1", "ftp://files.example"},
        {"ftp://files.example/other/b.iso", "ftp://files.example"},
        {"sftp://files.example/a.iso", "sftp://files.example"},
        {"https://files.example:8443/a.iso", "https://files.example"},
    };
    for (const auto& [url, service] : cases)
        EXPECT_EQ(AuthenticationManager::getServiceNameFromURL(QUrl(QString::fromUtf8(url))),
                  QString::fromUtf8(service))
            << url;
}

TEST_F(CredentialStore, CacheFilterMatchesTheUserExactlyOnlyWhenOneIsGiven) {
    manager.cacheResultForService(QStringLiteral("ftp://h"), QStringLiteral("Ann"), QStringLiteral("pw"));
    EXPECT_NE(manager.getCachedUsingService(QStringLiteral("ftp://h"), QStringLiteral("Ann")), nullptr);
    EXPECT_EQ(manager.getCachedUsingService(QStringLiteral("ftp://h"), QStringLiteral("ann")), nullptr);
    EXPECT_NE(manager.getCachedUsingService(QStringLiteral("ftp://h"), QString()), nullptr);
    EXPECT_EQ(manager.getCachedUsingService(QStringLiteral("sftp://h"), QString()), nullptr);

    manager.cacheResultForService(QStringLiteral("ftp://h"), QStringLiteral("bob"), QStringLiteral("pw2"));
    EXPECT_EQ(manager.getCachedUsingService(QStringLiteral("ftp://h"), QStringLiteral("Ann")), nullptr);
    EXPECT_EQ(manager.getCachedUsingService(QStringLiteral("ftp://h"), QString())->password(),
              QStringLiteral("pw2"));
}

TEST_F(CredentialStore, AKeychainThatFailsCountsAsEmpty) {
    store({{"ftp://files.example", "ann", "stored"}});
    keychain->setUnavailable(true);
    expectToken(manager.getCredentialsForURL(QUrl(QStringLiteral("ftp://files.example/a"))), std::nullopt,
                QStringLiteral("ftp://files.example"));
    expectToken(manager.getCredentialsForURL(QUrl(QStringLiteral("ftp://ann:url@files.example/a"))),
                Credentials{"ann", "url"}, QStringLiteral("ftp://files.example"));

    view->scripts = {ScriptedPromptView::answer(QStringLiteral("ann"), QStringLiteral("typed"), true)};
    EXPECT_EQ(promptNow(manager, QUrl(QStringLiteral("ftp://files.example/a"))), true);
    expectToken(manager.getCredentialsForURL(QUrl(QStringLiteral("ftp://files.example/a"))),
                Credentials{"ann", "typed"}, QStringLiteral("ftp://files.example"));
}

TEST_F(CredentialStore, ConfirmedCredentialsLastTheRunAndReachTheKeychainOnlyWhenAskedTo) {
    const QUrl url(QStringLiteral("sftp://files.example/a.iso"));
    const QUrl other(QStringLiteral("ftp://files.example/a.iso"));
    view->scripts = {
        ScriptedPromptView::answer(QStringLiteral("ann"), QStringLiteral("kept for the run"), false),
        ScriptedPromptView::answer(QStringLiteral("bob"), QStringLiteral("kept for good"), true)};

    EXPECT_EQ(promptNow(manager, url), true);
    EXPECT_TRUE(manager.popupDidSucceed());
    expectToken(manager.getCredentialsForURL(url), Credentials{"ann", "kept for the run"},
                QStringLiteral("sftp://files.example"));
    EXPECT_TRUE(keychain->accountsForService(QStringLiteral("sftp://files.example")).isEmpty());

    EXPECT_EQ(promptNow(manager, other), true);
    manager.waitForKeychainSaves();
    QString saved;
    EXPECT_TRUE(
        keychain->findGenericPassword(QStringLiteral("ftp://files.example"), QStringLiteral("bob"), &saved));
    EXPECT_EQ(saved, QStringLiteral("kept for good"));

    // The next run starts with an empty cache and finds only what was saved.
    AuthenticationManager nextRun(keychain, defaults);
    EXPECT_EQ(nextRun.getCredentialsForURL(url), nullptr);
    expectToken(nextRun.getCredentialsForURL(other), Credentials{"bob", "kept for good"},
                QStringLiteral("ftp://files.example"));
}

TEST_F(CredentialStore, ConfirmingUpdatesTheStoredPasswordOfThatAccount) {
    store({{"ftp://files.example", "ann", "old"}});
    view->scripts = {ScriptedPromptView::answer(QStringLiteral("ann"), QStringLiteral("new"), true)};
    EXPECT_EQ(promptNow(manager, QUrl(QStringLiteral("ftp://files.example/a"))), true);
    manager.waitForKeychainSaves();
    QString saved;
    EXPECT_TRUE(
        keychain->findGenericPassword(QStringLiteral("ftp://files.example"), QStringLiteral("ann"), &saved));
    EXPECT_EQ(saved, QStringLiteral("new"));
    EXPECT_EQ(keychain->accountsForService(QStringLiteral("ftp://files.example")).size(), 1);
}

TEST_F(CredentialStore, CancellingCachesNothingAndReportsNo) {
    const QUrl url(QStringLiteral("ftp://files.example/a.iso"));
    view->scripts = {ScriptedPromptView::answer(QStringLiteral("ann"), QStringLiteral("pw"), false),
                     ScriptedPromptView::cancel()};
    EXPECT_EQ(promptNow(manager, QUrl(QStringLiteral("ftp://other.example/a"))), true);

    EXPECT_EQ(promptNow(manager, url), false);
    EXPECT_FALSE(manager.popupDidSucceed());
    EXPECT_EQ(manager.getCredentialsForURL(url), nullptr);
    EXPECT_TRUE(keychain->accountsForService(QStringLiteral("ftp://files.example")).isEmpty());
}

TEST_F(CredentialStore, TheAnswerComesOnceThePromptIsAnsweredAndAPromptThatCannotShowReportsNo) {
    const QUrl url(QStringLiteral("ftp://files.example/a.iso"));
    std::vector<bool> answers;
    manager.promptUserForCredentialsForURL(url, [&](bool confirmed) { answers.push_back(confirmed); });
    EXPECT_TRUE(answers.empty()) << "the view has no script: the prompt is still open";
    EXPECT_EQ(manager.getCachedUsingService(QStringLiteral("ftp://files.example"), {}), nullptr);

    manager.promptController().setUsername(QStringLiteral("ann"));
    manager.promptController().setPassword(QStringLiteral("typed later"));
    manager.promptController().modalFinished(AuthenticationPromptButton::Ok);
    manager.promptController().modalFinished(AuthenticationPromptButton::Cancel);
    EXPECT_EQ(answers, std::vector<bool>{true});
    expectToken(manager.getCredentialsForURL(url), Credentials{"ann", "typed later"},
                QStringLiteral("ftp://files.example"));

    manager.promptController().setView(nullptr);
    view->scripts.push_back(ScriptedPromptView::answer(QStringLiteral("x"), QStringLiteral("y"), false));
    EXPECT_EQ(promptNow(manager, url), false);
}

// The prompt follows the refused attempt's lookup, which ran off the main thread and left what the
// keychain had in the run cache; the prompt itself never asks the keychain.
TEST_F(CredentialStore, ThePromptShowsWhatTheLookupFoundElseWhatTheURLSays) {
    store({{"ftp://files.example", "ann", "refused"}, {"ftp://unlooked.example", "carl", "stored"}});
    view->scripts.assign(4, ScriptedPromptView::cancel());
    const QStringList urls = {QStringLiteral("ftp://files.example/a"),
                              QStringLiteral("sftp://bob@files.example/a"),
                              QStringLiteral("https://:only-pw@web.example/a")};
    for (const QString& url : urls) {
        manager.getCredentialsForURL(QUrl(url));
        promptNow(manager, QUrl(url));
    }
    promptNow(manager, QUrl(QStringLiteral("ftp://unlooked.example/a")));

    ASSERT_EQ(view->shown.size(), 4u);
    EXPECT_EQ(view->shown[0].service, QStringLiteral("ftp://files.example"));
    EXPECT_EQ(view->shown[0].username, QStringLiteral("ann"));
    EXPECT_EQ(view->shown[0].password, QStringLiteral("refused"));
    EXPECT_EQ(view->shown[0].focus, AuthenticationPromptField::Password);
    EXPECT_EQ(view->shown[1].service, QStringLiteral("sftp://files.example"));
    EXPECT_EQ(view->shown[1].username, QStringLiteral("bob"));
    EXPECT_EQ(view->shown[1].password, QString());
    EXPECT_EQ(view->shown[2].username, QString());
    EXPECT_EQ(view->shown[2].password, QStringLiteral("only-pw"));
    EXPECT_EQ(view->shown[2].focus, AuthenticationPromptField::Username);
    EXPECT_EQ(view->shown[3].username, QString()) << "the prompt asked the keychain";
}

} // namespace

namespace {

TEST_F(CredentialStore, LookupsOnAnotherThreadMeetAnswersCachedOnThisOne) {
    store({{"ftp://files.example", "ann", "stored"}});
    std::atomic<int> found{0};
    std::thread readying([&] {
        for (int i = 0; i < 2000; ++i) {
            if (manager.getCredentialsForURL(QUrl(QStringLiteral("ftp://files.example/a"))))
                ++found;
        }
    });
    for (int i = 0; i < 2000; ++i)
        manager.cacheResultForService(QStringLiteral("ftp://files.example"), QStringLiteral("ann"),
                                      QStringLiteral("typed %1").arg(i));
    readying.join();
    EXPECT_EQ(found.load(), 2000);
    EXPECT_EQ(manager.getCachedUsingService(QStringLiteral("ftp://files.example"), {})->password(),
              QStringLiteral("typed 1999"));
}

} // namespace
