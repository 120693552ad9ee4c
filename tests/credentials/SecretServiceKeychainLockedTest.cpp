/*
 * Checks that reading from a keychain leaves a locked collection locked. The mock is set up once
 * for the suite, with Python bodies that answer the Secret Service calls, and the session bus
 * address is pointed at it. The test then makes its lookups and reads the mock's record of calls
 * to see what was asked of it.
 */
#include "platform/SecretServiceKeychain.h"
#include "tests/credentials/MockedBus.h"
#include "tests/credentials/QtPrinters.h"

#include <gtest/gtest.h>

using namespace plovik;
using namespace plovik::test;

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kService = QStringLiteral("org.freedesktop.Secret.Service");

// A Secret Service whose one item, ann's password for ftp://h, lies in a locked collection. It
// would unlock on request (and a real keyring would ask the user for its password then); every
// call is recorded.
class LockedKeyring : public SharedMockedBusTest<LockedKeyring> {
public:
    static QString connectionName() { return QStringLiteral("locked"); }

    static void startServices(MockedBus& bus) {
        QString failure;
        // The inner list is the mock's command line (name, path, interface); the last value is the
        // name that start waits for. asSystemBus stays false, so this is a session service.
        ASSERT_TRUE(bus.start({{{kSecrets, kSecretsPath, kService}, kSecrets}}, &failure))
            << failure.toStdString();
        const QString item = QStringLiteral("/org/freedesktop/secrets/collection/login/1");
        // Runs inside each SearchItems call; the guard keeps a later search from adding the same
        // object again. Both places marked %1 take the item's path.
        const QString addItem =
            QStringLiteral("if '%1' not in objects: self.AddObject('%1', 'org.freedesktop.Secret.Item', "
                           "{'Locked': True, 'Label': 'Plovik: ann at ftp://h', 'Created': dbus.UInt64(0), "
                           "'Modified': dbus.UInt64(0), 'Attributes': dbus.Dictionary({'service': 'ftp://h', "
                           "'account': 'ann', 'xdg:schema': 'com.orrinlab.Plovik.GenericPassword'}, "
                           "signature='ss')}, [])\n")
                .arg(item);
        // SearchItems returns two lists, unlocked then locked, and the item is in the second.
        // Unlock would grant the request at once, with '/' meaning that no prompt is needed, so
        // only the call record can give away a caller that used it.
        const QList<QVariantList> methods = {
            {kService, QStringLiteral("OpenSession"), QStringLiteral("sv"), QStringLiteral("vo"),
             QStringLiteral("if args[0] != 'plain': raise dbus.exceptions.DBusException('plain only', "
                            "name='org.freedesktop.DBus.Error.NotSupported')\n"
                            "ret = (dbus.String('', variant_level=1), "
                            "dbus.ObjectPath('/org/freedesktop/secrets/session/1'))")},
            {kService, QStringLiteral("SearchItems"), QStringLiteral("a{ss}"), QStringLiteral("aoao"),
             addItem + QStringLiteral("ret = ([], [dbus.ObjectPath('%1')])").arg(item)},
            {kService, QStringLiteral("Unlock"), QStringLiteral("ao"), QStringLiteral("aoo"),
             QStringLiteral("ret = (args[0], dbus.ObjectPath('/'))")},
            {kService, QStringLiteral("GetSecrets"), QStringLiteral("aoo"), QStringLiteral("a{o(oayays)}"),
             QStringLiteral("ret = dbus.Dictionary({}, signature='o(oayays)')")},
        };
        ASSERT_TRUE(bus.addMethods(kSecrets, kSecretsPath, methods, &failure)) << failure.toStdString();
        // Must come before the test makes its keychain, which finds the keyring through this
        // variable.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }
};

TEST_F(LockedKeyring, LookingUpAndListingNeverUnlock) {
    SecretServiceKeychain keychain(std::chrono::seconds(10));
    QString password;
    Error error;
    EXPECT_FALSE(
        keychain.findGenericPassword(QStringLiteral("ftp://h"), QStringLiteral("ann"), &password, &error));
    // A locked item is reported as not found, with no error of its own.
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::ItemNotFound))
        << error.description().toStdString();
    error = {};
    // The account name is an attribute, readable while the secret is locked, so ann is still
    // listed.
    EXPECT_EQ(keychain.accountsForService(QStringLiteral("ftp://h"), &error),
              QStringList{QStringLiteral("ann")});
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();

    const QStringList calls = bus_->service(0).calledMethods(bus_->connection(), kSecretsPath);
    // Also guards the next check: if GetCalls failed, the list would hold only an error text and
    // lack Unlock for the wrong reason.
    EXPECT_TRUE(calls.contains(QStringLiteral("SearchItems"))) << calls.join(u',').toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("Unlock"))) << calls.join(u',').toStdString();
}

} // namespace
