#include "platform/SecretServiceKeychain.h"
#include "tests/credentials/DBusMock.h"
#include "tests/credentials/PrivateBus.h"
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
class LockedKeyring : public testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new PrivateBus;
        QString failure;
        ASSERT_TRUE(bus_->start(&failure)) << failure.toStdString();
        keyring_ = new DBusMock;
        ASSERT_TRUE(
            keyring_->start(bus_->address(), false, {kSecrets, kSecretsPath, kService}, kSecrets, &failure))
            << failure.toStdString();
        connection_ =
            new QDBusConnection(QDBusConnection::connectToBus(bus_->address(), QStringLiteral("locked")));
        const QString item = QStringLiteral("/org/freedesktop/secrets/collection/login/1");
        const QString addItem =
            QStringLiteral("if '%1' not in objects: self.AddObject('%1', 'org.freedesktop.Secret.Item', "
                           "{'Locked': True, 'Label': 'Plovik: ann at ftp://h', 'Created': dbus.UInt64(0), "
                           "'Modified': dbus.UInt64(0), 'Attributes': dbus.Dictionary({'service': 'ftp://h', "
                           "'account': 'ann', 'xdg:schema': 'com.orrinlab.Plovik.GenericPassword'}, "
                           "signature='ss')}, [])\n")
                .arg(item);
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
        for (const QVariantList& method : methods) {
            ASSERT_TRUE(DBusMock::call(*connection_, kSecrets, kSecretsPath,
                                       QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("AddMethod"), method, nullptr, &failure))
                << failure.toStdString();
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
    }
    static void TearDownTestSuite() {
        delete connection_;
        QDBusConnection::disconnectFromBus(QStringLiteral("locked"));
        delete keyring_;
        delete bus_;
    }

    void SetUp() override { ASSERT_NE(connection_, nullptr); }

    static PrivateBus* bus_;
    static DBusMock* keyring_;
    static QDBusConnection* connection_;
};

PrivateBus* LockedKeyring::bus_ = nullptr;
DBusMock* LockedKeyring::keyring_ = nullptr;
QDBusConnection* LockedKeyring::connection_ = nullptr;

TEST_F(LockedKeyring, LookingUpAndListingNeverUnlock) {
    SecretServiceKeychain keychain(std::chrono::seconds(10));
    QString password;
    Error error;
    EXPECT_FALSE(
        keychain.findGenericPassword(QStringLiteral("ftp://h"), QStringLiteral("ann"), &password, &error));
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::ItemNotFound))
        << error.description().toStdString();
    error = {};
    EXPECT_EQ(keychain.accountsForService(QStringLiteral("ftp://h"), &error),
              QStringList{QStringLiteral("ann")});
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();

    const QStringList calls = keyring_->calledMethods(*connection_, kSecretsPath);
    EXPECT_TRUE(calls.contains(QStringLiteral("SearchItems"))) << calls.join(u',').toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("Unlock"))) << calls.join(u',').toStdString();
}

} // namespace
