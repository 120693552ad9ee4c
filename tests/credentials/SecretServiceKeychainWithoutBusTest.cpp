/*
 * Checks how the search for a session bus and the keyring client behave when no usable bus is
 * there. The fixture saves and clears three environment variables before a test and restores them
 * afterwards, so a test starts with no bus named, whatever the desktop running it offers. One test
 * feeds the lookup a table of settings; the other two call the keychain and ask the dynamic loader
 * whether libsecret is in the process. That last state belongs to the whole process, so the test
 * that expects the library unloaded has to run before anything that loads it.
 */
#include "platform/SecretServiceKeychain.h"
#include "platform/SessionBus.h"
#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QFile>
#include <array>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace plovik;
using namespace plovik::test;

namespace {

// The three places a session bus is found, set for one test and put back after it.
class BusEnvironment : public testing::Test {
protected:
    // Both lists are filled in the order of kNames, so index i in each belongs to kNames[i].
    // TearDown relies on that pairing.
    void SetUp() override {
        for (const char* name : kNames) {
            saved_.append(qgetenv(name));
            // qgetenv returns an empty array for an unset variable and for one set to nothing. The
            // flag keeps the two apart, so that TearDown does not turn an unset variable into an
            // empty one. It has to be read before the variable is cleared.
            wasSet_.append(qEnvironmentVariableIsSet(name));
            qunsetenv(name);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (wasSet_[static_cast<qsizetype>(i)])
                qputenv(kNames[i], saved_[static_cast<qsizetype>(i)]);
            else
                qunsetenv(kNames[i]);
        }
    }

    static bool libsecretLoaded() {
        // With RTLD_NOLOAD the loader hands out a handle only if the library is already in the
        // process, so asking does not load it.
        void* handle = ::dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
        // A successful dlopen also raises the library's reference count. Without this close, the
        // check itself would keep the library loaded.
        if (handle)
            ::dlclose(handle);
        return handle != nullptr;
    }

    static constexpr std::array<const char*, 3> kNames{"DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                                       "XDG_RUNTIME_DIR"};
    QList<QByteArray> saved_;
    QList<bool> wasSet_;
};

TEST_F(BusEnvironment, ABusIsLookedForWhereClientsFindOne) {
    TempDir withSocket, withoutSocket;
    // The socket is bound but never listened on. The case that uses this folder therefore expects
    // a bus from the presence of the socket alone, with nobody there to answer.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(withSocket.file(QStringLiteral("bus")));
    // Strictly less, because the copy below leaves out the terminating zero. The zeroed address
    // supplies it, provided at least one byte of sun_path remains.
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    struct Case {
        const char* name;
        QByteArray value;
        bool reachable;
    };
    // An address that names a missing path still counts as a bus, since the lookup does not try
    // it, while an empty address counts as none. A runtime folder counts only if it holds the
    // socket.
    const Case cases[] = {
        {nullptr, {}, false},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", true},
        {"DBUS_SESSION_BUS_ADDRESS", "", false},
        {"DISPLAY", ":0", true},
        {"XDG_RUNTIME_DIR", QFile::encodeName(withSocket.path()), true},
        {"XDG_RUNTIME_DIR", QFile::encodeName(withoutSocket.path()), false},
    };
    for (const Case& c : cases) {
        // Clears what the previous case set. If DISPLAY stayed from the fourth case, the last one
        // would find a bus and fail.
        for (const char* name : kNames)
            qunsetenv(name);
        if (c.name)
            qputenv(c.name, c.value);
        EXPECT_EQ(SessionBus::mayBeReachable(), c.reachable)
            << (c.name ? c.name : "nothing set") << "=" << c.value.constData();
    }
    ::close(listener);
}

// Without a bus there is no keyring to ask: every call fails as a keyring that is not there, at
// once, and the keyring library is never loaded for it.
TEST_F(BusEnvironment, WithoutASessionBusTheKeyringIsUnavailableAndItsLibraryStaysUnloaded) {
    ASSERT_FALSE(libsecretLoaded()) << "an earlier test of this process loaded it";
    SecretServiceKeychain keychain;
    Error error;
    // A recognisable value, so the check after the call shows that a failed lookup leaves the
    // caller's string alone.
    QString password = QStringLiteral("untouched");
    EXPECT_FALSE(
        keychain.findGenericPassword(QStringLiteral("ftp://host"), QStringLiteral("ann"), &password, &error));
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::Unavailable))
        << error.description().toStdString();
    EXPECT_EQ(password, QStringLiteral("untouched"));

    // Starts from a blank error before the next call. Otherwise the check could pass on the
    // Unavailable left by the call before.
    error = Error();
    EXPECT_TRUE(keychain.accountsForService(QStringLiteral("ftp://host"), &error).isEmpty());
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::Unavailable));
    error = Error();
    EXPECT_FALSE(keychain.saveGenericPassword(QStringLiteral("ftp://host"), QStringLiteral("ann"),
                                              QStringLiteral("secret"), &error));
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::Unavailable));
    error = Error();
    EXPECT_FALSE(keychain.deleteGenericPassword(QStringLiteral("ftp://host"), QStringLiteral("ann"), &error));
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::Unavailable));
    EXPECT_FALSE(libsecretLoaded());
}

// With a bus named, the library is loaded on the first call; a bus that is not there is still a
// keyring that is not there.
TEST_F(BusEnvironment, ABusThatIsNotThereLoadsTheLibraryAndAnswersUnavailable) {
    // The folder exists but nothing is created in it, so the address below is well formed and
    // leads nowhere.
    TempDir empty;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(empty.file(QStringLiteral("none"))));
    SecretServiceKeychain keychain;
    Error error;
    EXPECT_TRUE(keychain.accountsForService(QStringLiteral("ftp://host"), &error).isEmpty());
    EXPECT_TRUE(error.is(KeychainError::domain(), KeychainError::Unavailable))
        << error.description().toStdString();
    EXPECT_TRUE(libsecretLoaded());
}

} // namespace
