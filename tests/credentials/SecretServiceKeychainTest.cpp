/*
 * Runs the keychain against a live keyring on the test servers' bus, first by itself and then
 * beneath the credential store. Each test works under service names built from the process id, and
 * the fixture deletes their accounts afterwards, so tests start from an empty state. One check
 * reads a password back through secret-tool, a separate process, to show that the stored item is
 * usable by other clients.
 */
#include "platform/SecretServiceKeychain.h"

#include "credentials/AuthenticationManager.h"
#include "platform/UserDefaults.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/credentials/ScriptedPromptView.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

using namespace plovik;
using namespace plovik::test;

namespace {

class Keyring : public testing::Test {
protected:
    // Points the process's session bus at the test servers' keyring before libsecret first
    // connects; without the servers every test fails.
    void SetUp() override {
        // A static initializer runs once per process, so later tests reuse the address and the
        // variable is set a single time.
        static const QString address = [] {
            const QString found = TestServers::value("PLOVIK_TEST_DBUS_ADDRESS");
            if (!found.isEmpty())
                qputenv("DBUS_SESSION_BUS_ADDRESS", found.toUtf8());
            return found;
        }();
        ASSERT_FALSE(address.isEmpty()) << "no keyring bus: PLOVIK_TEST_DBUS_ADDRESS is missing";
        onTestBus = true;
    }

    // Stays false when SetUp stops at its assertion. TearDown runs even then, and must not delete
    // anything from whichever keyring the session bus leads to.
    bool onTestBus = false;
    SecretServiceKeychain keychain{std::chrono::seconds(20)};
    // Hosts of this process only, so that parallel runs against one keyring do not meet.
    const QString host = QStringLiteral("keyring-%1.example").arg(QCoreApplication::applicationPid());
    const QString ftp = QStringLiteral("ftp://") + host;
    const QString sftp = QStringLiteral("sftp://") + host;

    void TearDown() override {
        if (!onTestBus)
            return;
        for (const QString& service : {ftp, sftp}) {
            // The list is complete before the first deletion, so removing items does not disturb
            // the loop.
            for (const QString& account : keychain.accountsForService(service))
                keychain.deleteGenericPassword(service, account);
        }
    }

    // Turns a failed lookup into a text that can be compared, which also tells a missing password
    // from a stored empty one.
    QString find(const QString& service, const QString& account, Error* error = nullptr) {
        QString password;
        return keychain.findGenericPassword(service, account, &password, error) ? password
                                                                                : QStringLiteral("<none>");
    }

    // What another Secret Service client sees under our schema's attributes.
    static QString secretToolLookup(const QString& service, const QString& account) {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("xdg:schema"),
                    QStringLiteral("com.orrinlab.Plovik.GenericPassword"), QStringLiteral("service"), service,
                    QStringLiteral("account"), account});
        // A time-out, a tool that cannot start and a non-zero exit all count as no password. The
        // output is returned untrimmed, so an extra newline would show up as a difference.
        if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
            return QStringLiteral("<none>");
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
};

TEST_F(Keyring, StoresFindsReplacesAndDeletesOnePasswordPerServiceAndAccount) {
    // Mixes URL separators, a space and letters beyond ASCII, the last one beyond Latin-1 too, so
    // that wrong escaping or a lossy conversion changes the text.
    const QString awkward = QStringLiteral("p\u00e4:ss@w\u00f6rd/ \u2713");
    ASSERT_TRUE(keychain.saveGenericPassword(ftp, QStringLiteral("ann"), QStringLiteral("first")));
    EXPECT_EQ(find(ftp, QStringLiteral("ann")), QStringLiteral("first"));
    // Saving again for the same pair must replace the password: the list below still has one ann,
    // not two.
    ASSERT_TRUE(keychain.saveGenericPassword(ftp, QStringLiteral("ann"), awkward));
    EXPECT_EQ(find(ftp, QStringLiteral("ann")), awkward);
    EXPECT_EQ(keychain.accountsForService(ftp), QStringList{QStringLiteral("ann")});
    EXPECT_EQ(secretToolLookup(ftp, QStringLiteral("ann")), awkward);

    Error error;
    EXPECT_EQ(find(ftp, QStringLiteral("bob"), &error), QStringLiteral("<none>"));
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::ItemNotFound))
        << error.description().toStdString();
    // The scheme is part of the service, so the same host and account under sftp is a different
    // entry.
    EXPECT_EQ(find(sftp, QStringLiteral("ann")), QStringLiteral("<none>"));

    EXPECT_TRUE(keychain.deleteGenericPassword(ftp, QStringLiteral("ann")));
    EXPECT_EQ(find(ftp, QStringLiteral("ann")), QStringLiteral("<none>"));
    error = {};
    // Deleting what is already gone is a failure with ItemNotFound, not a silent success.
    EXPECT_FALSE(keychain.deleteGenericPassword(ftp, QStringLiteral("ann"), &error));
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::ItemNotFound));
}

TEST_F(Keyring, ListsTheAccountsOfOneServiceOnly) {
    ASSERT_TRUE(keychain.saveGenericPassword(ftp, QStringLiteral("ann"), QStringLiteral("a")));
    ASSERT_TRUE(keychain.saveGenericPassword(ftp, QStringLiteral("bob"), QStringLiteral("b")));
    ASSERT_TRUE(keychain.saveGenericPassword(sftp, QStringLiteral("carl"), QStringLiteral("c")));

    // Compared as sets because the order of the two accounts is not part of what is tested.
    const QStringList ftpAccounts = keychain.accountsForService(ftp);
    EXPECT_EQ(QSet<QString>(ftpAccounts.begin(), ftpAccounts.end()),
              (QSet<QString>{QStringLiteral("ann"), QStringLiteral("bob")}));
    EXPECT_EQ(keychain.accountsForService(sftp), QStringList{QStringLiteral("carl")});
    Error error;
    // An unknown service gives an empty list without an error, unlike a lookup of one password,
    // which reports ItemNotFound.
    EXPECT_TRUE(keychain.accountsForService(QStringLiteral("ftp://nobody.") + host, &error).isEmpty());
    EXPECT_TRUE(error.isNull());
}

TEST_F(Keyring, TheCredentialStoreTakesTheKeyringsFirstAccountAndSavesOnlyWhenAsked) {
    TempDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("plovik.conf")));
    auto shared = std::make_shared<SecretServiceKeychain>(std::chrono::seconds(20));
    auto view = std::make_shared<ScriptedPromptView>();
    AuthenticationManager manager(shared, defaults);
    manager.promptController().setView(view);

    ASSERT_TRUE(keychain.saveGenericPassword(ftp, QStringLiteral("ann"), QStringLiteral("ann-pw")));
    ASSERT_TRUE(keychain.saveGenericPassword(ftp, QStringLiteral("bob"), QStringLiteral("bob-pw")));
    // The keyring may list ann or bob first. The test asks which it is and expects the store to
    // pick the same one, with that account's password.
    const QString first = keychain.accountsForService(ftp).value(0);
    const PKAuthTokenPtr token = manager.getCredentialsForURL(QUrl(ftp + QStringLiteral("/a.iso")));
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->username(), first);
    EXPECT_EQ(token->password(), find(ftp, first));
    // A user name in the URL selects the account, and the stored bob-pw wins over the password
    // "url" written in the URL.
    EXPECT_EQ(
        manager.getCredentialsForURL(QUrl(QStringLiteral("ftp://bob:url@") + host + QStringLiteral("/a")))
            ->password(),
        QStringLiteral("bob-pw"));

    // Played in order, one per prompt: dora's answer declines saving, erik's asks for it.
    view->scripts = {ScriptedPromptView::answer(QStringLiteral("dora"), QStringLiteral("run only"), false),
                     ScriptedPromptView::answer(QStringLiteral("erik"), QStringLiteral("for good"), true)};
    EXPECT_EQ(promptNow(manager, QUrl(sftp + QStringLiteral("/a.iso"))), true);
    EXPECT_EQ(manager.getCredentialsForURL(QUrl(sftp + QStringLiteral("/a.iso")))->password(),
              QStringLiteral("run only"));
    // With nothing in the keyring for sftp, the password just returned can only have come from
    // what the manager keeps for the run.
    EXPECT_TRUE(keychain.accountsForService(sftp).isEmpty());

    EXPECT_EQ(promptNow(manager, QUrl(QStringLiteral("sftp://erik@") + host)), true);
    // A confirmed prompt does not wait for its save, so the lookup below could come too early
    // without this.
    manager.waitForKeychainSaves();
    EXPECT_EQ(find(sftp, QStringLiteral("erik")), QStringLiteral("for good"));

    // A second manager stands for the next start of the program. It has nothing of the first one's
    // memory, so dora is forgotten and erik comes back from the keyring.
    AuthenticationManager nextRun(std::make_shared<SecretServiceKeychain>(), defaults);
    const PKAuthTokenPtr restored = nextRun.getCredentialsForURL(QUrl(sftp + QStringLiteral("/a.iso")));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->username(), QStringLiteral("erik"));
    EXPECT_EQ(restored->password(), QStringLiteral("for good"));
}

} // namespace
