#include "common/Log.h"
#include "credentials/AuthenticationManager.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/UserDefaults.h"
#include "tests/credentials/MockedBus.h"
#include "tests/credentials/ScriptedPromptView.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace plovik;
using namespace plovik::test;

namespace {

std::mutex warningsMutex;
std::vector<std::string> warnings;

void captureWarnings(log::Level level, const char*, const char*, int, std::string&& text) {
    if (level != log::Level::Warning)
        return;
    std::lock_guard lock(warningsMutex);
    warnings.push_back(std::move(text));
}

// A keyring that holds the Secret Service name on a private bus but has stopped answering
// (its process is stopped), as a hung keyring daemon does.
class FrozenKeyring : public SharedMockedBusTest<FrozenKeyring> {
public:
    static QString connectionName() { return QStringLiteral("frozen"); }

    static void startServices(MockedBus& bus) {
        QString failure;
        ASSERT_TRUE(bus.start(
            {{{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
               QStringLiteral("org.freedesktop.Secret.Service")},
              QStringLiteral("org.freedesktop.secrets")}},
            &failure))
            << failure.toStdString();
        bus.service(0).freeze();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }
};

// Every call must come back after the time-out instead of holding its caller.
TEST_F(FrozenKeyring, EveryCallTimesOut) {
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

// The credential store over that keyring, used as the scheduler uses it: lookups for a batch of
// downloads off the main thread, then a refused download's prompt, confirmed with "save", on the
// main thread. A timer on the main thread measures how long it is ever kept from its event loop.
// Whatever waits on the keyring waits a whole time-out, so the times are held against fractions
// of it, which a loaded machine does not reach.
TEST_F(FrozenKeyring, CostsOneTimeOutPerRunAndNeverHoldsTheMainThread) {
    constexpr auto timeout = std::chrono::milliseconds(1500);
    constexpr int downloads = 6;
    TempDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("plovik.conf")));
    AuthenticationManager manager(std::make_shared<SecretServiceKeychain>(timeout), defaults);
    auto view = std::make_shared<ScriptedPromptView>();
    manager.promptController().setView(view);
    {
        std::lock_guard lock(warningsMutex);
        warnings.clear();
    }
    log::installSink(&captureWarnings, static_cast<int>(log::Level::Warning));

    EventLoopGapMeter mainThreadGaps;

    // Two looking-up threads at once (the readying thread and another caller): the one that waits
    // behind the call that timed out must not start a time-out of its own.
    std::atomic<int> lookupsDone{0};
    std::atomic<int> tokens{0};
    QElapsedTimer lookups;
    lookups.start();
    const auto lookUpHalf = [&](int first) {
        for (int i = first; i < downloads; i += 2) {
            if (manager.getCredentialsForURL(QUrl(QStringLiteral("ftp://host-%1.example/f").arg(i))))
                ++tokens;
        }
        ++lookupsDone;
    };
    std::thread readying(lookUpHalf, 0);
    std::thread other(lookUpHalf, 1);
    EXPECT_TRUE(spinUntil([&] { return lookupsDone.load() == 2; }, std::chrono::seconds(30)));
    const qint64 lookupsTook = lookups.elapsed();
    readying.join();
    other.join();

    view->scripts = {ScriptedPromptView::answer(QStringLiteral("ann"), QStringLiteral("typed"), true)};
    QElapsedTimer promptTook;
    promptTook.start();
    EXPECT_EQ(promptNow(manager, QUrl(QStringLiteral("ftp://host-0.example/f"))), true);
    EXPECT_LT(promptTook.elapsed(), timeout.count() / 2) << "the prompt or its save waited for the keyring";
    spinFor(std::chrono::milliseconds(100));
    manager.waitForKeychainSaves();
    log::installSink(log::defaultSink());

    EXPECT_EQ(tokens.load(), 0);
    // Two keyring calls per download (listing, then the password): one time-out in all, where a
    // second call that waited would add another.
    EXPECT_GE(lookupsTook, timeout.count());
    EXPECT_LT(lookupsTook, timeout.count() * 2) << "more than one keyring call waited";
    EXPECT_LT(mainThreadGaps.longestGapMs(), timeout.count() / 2) << "the main thread was held";
    std::lock_guard lock(warningsMutex);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.front().find("not asked again"), std::string::npos) << warnings.front();
    // What was typed is kept for the run all the same.
    const PKAuthTokenPtr typed = manager.getCachedUsingService(QStringLiteral("ftp://host-0.example"), {});
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->password(), QStringLiteral("typed"));
}

} // namespace
