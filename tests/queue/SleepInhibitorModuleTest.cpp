// The sleep inhibitor as the programs get it: loaded from its module at the first assertion, over
// the buses of the process. A process of its own, since the process's buses are connected once.

#include "common/Log.h"
#include "queue/QuitAndSleepManager.h"
#include "tests/credentials/MockedBus.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/support/EventLoop.h"

#include <QDBusConnection>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

using namespace plovik;
using namespace plovik::test;

namespace {

// Runs one QuitAndSleepManager through a full cycle against a mocked screen saver: a download
// count of 1 must load the module and send Inhibit, and a count of 0 must send UnInhibit. The bus
// addresses and the log sink are set before the manager exists, so its first assertion already
// sees both. What the sink gathered is checked last, once the manager is gone.
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

std::mutex logMutex;
std::vector<std::string> debugLines;

void captureLog(log::Level level, const char*, const char*, int, std::string&& text) {
    std::lock_guard lock(logMutex);
    if (level == log::Level::Debug)
        debugLines.push_back(std::move(text));
}

bool moduleLoaded() {
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so asking never
    // loads it; that handle still adds a reference, which dlclose gives back.
    void* module = ::dlopen("plovik-power.so", RTLD_LAZY | RTLD_NOLOAD);
    if (module)
        ::dlclose(module);
    return module != nullptr;
}

// No logind: the module's inhibitor asks the session bus's screen saver, which hands out cookie 7,
// and says why in the program's log.
TEST(SleepInhibitorModule, IsLoadedAtTheFirstAssertionAndLogsIntoTheProgramsLog) {
    MockedBus bus(QStringLiteral("sleep-module-test-bus"));
    QString failure;
    ASSERT_TRUE(bus.start({{{kScreenSaver, kScreenSaverPath, kScreenSaver}, kScreenSaver}}, &failure))
        << failure.toStdString();
    ASSERT_TRUE(bus.addMethods(
        kScreenSaver, kScreenSaverPath,
        {{kScreenSaver, QStringLiteral("Inhibit"), QStringLiteral("ss"), QStringLiteral("u"),
          QStringLiteral("ret = 7")},
         {kScreenSaver, QStringLiteral("UnInhibit"), QStringLiteral("u"), QString(), QString()}},
        &failure))
        << failure.toStdString();
    // Qt connects each standard bus once and keeps that connection, so both addresses must be in
    // place before anything asks for one. The system address names a socket that does not exist,
    // which makes the logind attempt fail.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/plovik-system-bus");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    log::installSink(&captureLog);

    {
        QuitAndSleepManager manager;
        EXPECT_FALSE(moduleLoaded()) << "made at launch, the manager loads nothing yet";
        manager.setActiveDownloads(1);
        EXPECT_TRUE(spinUntil([&] { return !manager.awaitingAssertion(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(moduleLoaded());
        EXPECT_NE(manager.activeSleepPreventionId(), 0u);
        EXPECT_EQ(bus.service(0).calledMethods(bus.connection(), kScreenSaverPath),
                  QStringList{QStringLiteral("Inhibit")});
        manager.setActiveDownloads(0);
        EXPECT_EQ(manager.activeSleepPreventionId(), 0u);
        // The id is cleared at once, but UnInhibit may reach the service later, so the call list
        // is polled.
        EXPECT_TRUE(spinUntil(
            [&] {
                return bus.service(0).calledMethods(bus.connection(), kScreenSaverPath) ==
                       QStringList({QStringLiteral("Inhibit"), QStringLiteral("UnInhibit")});
            },
            std::chrono::seconds(10)));
    }
    log::installSink(log::defaultSink());
    std::lock_guard lock(logMutex);
    ASSERT_FALSE(debugLines.empty());
    // rfind from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(debugLines.front().rfind("logind did not take the sleep inhibitor", 0), 0u)
        << debugLines.front();
}

} // namespace
