#include "platform/SecretServiceKeychain.h"
#include "tests/credentials/DBusMock.h"
#include "tests/credentials/PrivateBus.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace plovik;
using namespace plovik::test;

namespace {

// A keyring that holds the Secret Service name on the bus but has stopped answering: every call
// must come back after the time-out instead of holding its caller.
TEST(KeyringTimeout, AKeyringThatDoesNotAnswerTimesOut) {
    PrivateBus bus;
    QString failure;
    ASSERT_TRUE(bus.start(&failure)) << failure.toStdString();
    DBusMock frozenKeyring;
    ASSERT_TRUE(frozenKeyring.start(bus.address(), false,
                                    {QStringLiteral("org.freedesktop.secrets"),
                                     QStringLiteral("/org/freedesktop/secrets"),
                                     QStringLiteral("org.freedesktop.Secret.Service")},
                                    QStringLiteral("org.freedesktop.secrets"), &failure))
        << failure.toStdString();
    frozenKeyring.freeze();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    SecretServiceKeychain keychain(std::chrono::milliseconds(400));
    const auto calls = std::vector<std::pair<const char*, std::function<bool(Error*)>>>{
        {"find",
         [&](Error* error) { return keychain.findGenericPassword("ftp://h", "ann", nullptr, error); }},
        {"save", [&](Error* error) { return keychain.saveGenericPassword("ftp://h", "ann", "pw", error); }},
        {"delete", [&](Error* error) { return keychain.deleteGenericPassword("ftp://h", "ann", error); }},
        {"list", [&](Error* error) { return !keychain.accountsForService("ftp://h", error).isEmpty(); }},
    };
    for (const auto& [name, call] : calls) {
        QElapsedTimer timer;
        timer.start();
        Error error;
        EXPECT_FALSE(call(&error)) << name;
        EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::TimedOut))
            << name << ": " << error.description().toStdString();
        EXPECT_LT(timer.elapsed(), 5000) << name;
    }
}

} // namespace
