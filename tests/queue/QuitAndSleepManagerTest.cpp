/*
 * Runs a sleep-preventing manager against a private message bus and checks it by the calls the
 * mocked services recorded, the inhibitors logind lists, the id the manager reports and the log
 * lines it writes. Tests hand over download counts, and the assertion is answered later through
 * the event loop, so a check on its result has to spin the loop first. The recorded calls and the
 * captured log outlive a single test, which is why both are emptied before each one.
 */
#include "queue/QuitAndSleepManager.h"

#include "common/Log.h"
#include "platform/PowerAssertion.h"
#include "tests/credentials/MockedBus.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/support/EventLoop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace plovik;
using namespace plovik::test;

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

struct LogLine {
    log::Level level;
    std::string text;
};

// Guards logLines, so that a message logged on another thread cannot race with takeLog.
std::mutex logMutex;
std::vector<LogLine> logLines;

// Keeps the level and the text only, as these are what the tests compare.
void captureLog(log::Level level, const char*, const char*, int, std::string&& text) {
    std::lock_guard lock(logMutex);
    logLines.push_back({level, std::move(text)});
}

// Empties the log while returning it, so each call sees only the lines written since the previous
// one. A test with two checks on the same lines has to keep the result in a variable.
std::vector<LogLine> takeLog() {
    std::lock_guard lock(logMutex);
    return std::exchange(logLines, {});
}

// Both level and text must match exactly; a line that merely contains the text does not count.
bool logged(const std::vector<LogLine>& lines, log::Level level, const std::string& text) {
    for (const LogLine& line : lines) {
        if (line.level == level && line.text == text)
            return true;
    }
    return false;
}

// A private bus carrying a logind that hands out inhibitors and a screen saver that counts them,
// both python3-dbusmock services recording every call.
class SleepPrevention : public SharedMockedBusTest<SleepPrevention> {
public:
    static QString connectionName() { return QStringLiteral("sleep-test-bus"); }

    // The order of the services matters: logind becomes service 0 and the screen saver service 1,
    // the indexes that logindCalls and screenSaverCalls use. A failed ASSERT returns from here, so
    // no methods are added to a service that did not start.
    static void startServices(MockedBus& bus) {
        QString failure;
        ASSERT_TRUE(bus.start({{{QStringLiteral("--template"), QStringLiteral("logind")}, kLogind, true},
                               {{kScreenSaver, kScreenSaverPath, kScreenSaver}, kScreenSaver}},
                              &failure))
            << failure.toStdString();
        // Inhibit hands out cookie 42; UnInhibit takes it back.
        ASSERT_TRUE(bus.addMethods(
            kScreenSaver, kScreenSaverPath,
            {{kScreenSaver, QStringLiteral("Inhibit"), QStringLiteral("ss"), QStringLiteral("u"),
              QStringLiteral("ret = 42")},
             {kScreenSaver, QStringLiteral("UnInhibit"), QStringLiteral("u"), QString(), QString()}},
            &failure))
            << failure.toStdString();
    }

protected:
    void SetUp() override {
        // The base class goes first because resetCalls below needs the bus. A fatal failure in
        // there only returns from that function, so it has to be asked for here before going on.
        SharedMockedBusTest::SetUp();
        if (HasFatalFailure())
            return;
        // Drops lines left over from an earlier test, and the resets below do the same for
        // recorded calls; the tests compare whole call lists, so one leftover would fail them.
        takeLog();
        log::installSink(&captureLog);
        resetCalls(kLogind, kLogindPath);
        resetCalls(kScreenSaver, kScreenSaverPath);
    }

    void TearDown() override { log::installSink(log::defaultSink()); }

    static QDBusConnection busConnection() { return bus_->connection(); }
    static QDBusConnection noBus() {
        // The socket path does not exist, so the connection comes back unconnected and stands for
        // a machine without that bus. It has its own name because Qt hands back the existing
        // connection when a name is already in use.
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/plovik-no-bus"),
                                             QStringLiteral("sleep-test-no-bus"));
    }

    static void resetCalls(const QString& name, const QString& path) {
        DBusMock::call(busConnection(), name, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                       QStringLiteral("ClearCalls"), {}, nullptr, nullptr);
    }

    // The inhibitors logind holds, as "what|who|why|mode".
    static QStringList heldInhibitors() {
        QVariantList reply;
        QString failure;
        // A failed call yields one entry with the error text rather than an empty list, so
        // noInhibitorHeld cannot take it for a release and a failed comparison prints the reason.
        if (!DBusMock::call(busConnection(), kLogind, kLogindPath,
                            QStringLiteral("org.freedesktop.login1.Manager"),
                            QStringLiteral("ListInhibitors"), {}, &reply, &failure))
            return {QStringLiteral("<ListInhibitors failed: ") + failure + QStringLiteral(">")};
        QStringList held;
        const auto inhibitors = qvariant_cast<QDBusArgument>(reply.constFirst());
        inhibitors.beginArray();
        while (!inhibitors.atEnd()) {
            QString what, who, why, mode;
            quint32 uid = 0, pid = 0;
            inhibitors.beginStructure();
            // All six fields have to be read in this order to get through the structure. The uid
            // and pid differ from run to run and are left out of the result.
            inhibitors >> what >> who >> why >> mode >> uid >> pid;
            inhibitors.endStructure();
            held << QStringList{what, who, why, mode}.join(u'|');
        }
        inhibitors.endArray();
        return held;
    }

    static bool noInhibitorHeld() {
        // Polls because giving up an inhibitor shows as no method call on logind, so the list may
        // empty a moment after the manager has let go.
        return spinUntil([] { return heldInhibitors().isEmpty(); }, std::chrono::seconds(5));
    }

    // The calls logind received, without the test's own ListInhibitors.
    static QStringList logindCalls() {
        QStringList calls = bus_->service(0).calledMethods(busConnection(), kLogindPath);
        calls.removeAll(QStringLiteral("ListInhibitors"));
        return calls;
    }
    static QStringList screenSaverCalls() {
        return bus_->service(1).calledMethods(busConnection(), kScreenSaverPath);
    }
};

// Hands a count over and lets the answer of the bus arrive, as the next turns of the event loop do.
void setActive(QuitAndSleepManager& manager, quint64 count) {
    manager.setActiveDownloads(count);
    // The result is not checked here: if no answer comes within ten seconds, the expectations
    // after the call show it.
    spinUntil([&] { return !manager.awaitingAssertion(); }, std::chrono::seconds(10));
}

// The fields stand in the order in which heldInhibitors joins them.
const QString kExpectedInhibitor =
    QStringLiteral("idle:sleep|Plovik|") + QuitAndSleepManager::assertionName() + QStringLiteral("|block");

TEST_F(SleepPrevention, OneInhibitorCoversEveryRunningDownloadUntilTheCountFallsToZero) {
    QuitAndSleepManager manager(std::make_shared<PowerAssertion>(busConnection(), busConnection()));

    setActive(manager, 0);
    EXPECT_EQ(logindCalls(), QStringList{});

    setActive(manager, 2);
    EXPECT_EQ(logindCalls(), QStringList{QStringLiteral("Inhibit")});
    EXPECT_EQ(heldInhibitors(), QStringList{kExpectedInhibitor});
    EXPECT_NE(manager.activeSleepPreventionId(), 0u);
    EXPECT_TRUE(logged(takeLog(), log::Level::Verbose, "IOReturn successful. Mac will not sleep."));

    // Going from 2 to 3 stays above zero, so the call list still holds the single Inhibit of the
    // first rise.
    setActive(manager, 3);
    EXPECT_EQ(logindCalls(), QStringList{QStringLiteral("Inhibit")});
    EXPECT_EQ(heldInhibitors().size(), 1);

    setActive(manager, 0);
    EXPECT_TRUE(noInhibitorHeld());
    EXPECT_EQ(manager.activeSleepPreventionId(), 0u);
    EXPECT_EQ(manager.pendingDownloads(), 0u);
    EXPECT_TRUE(logged(takeLog(), log::Level::Verbose, "Enable sleep again"));
    // The screen saver is not asked at all when logind has granted the inhibitor.
    EXPECT_TRUE(screenSaverCalls().isEmpty());
}

TEST_F(SleepPrevention, CountsThatStayAtZeroTakeNothing) {
    QuitAndSleepManager manager(std::make_shared<PowerAssertion>(busConnection(), busConnection()));
    setActive(manager, 0);
    setActive(manager, 0);
    EXPECT_EQ(logindCalls(), QStringList{});
    EXPECT_EQ(screenSaverCalls(), QStringList{});
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(SleepPrevention, EveryRunOfDownloadsTakesAFreshInhibitor) {
    QuitAndSleepManager manager(std::make_shared<PowerAssertion>(busConnection(), busConnection()));
    // The count leaves zero twice, at 1 and at 4, which gives the two Inhibit calls expected
    // below. The step from 4 to 1 keeps the inhibitor it has.
    for (quint64 count : {1, 0, 4, 1, 0}) {
        setActive(manager, count);
        if (count == 0) {
            EXPECT_TRUE(noInhibitorHeld()) << "after count " << count;
        } else {
            EXPECT_EQ(heldInhibitors().size(), 1) << "after count " << count;
        }
    }
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(logindCalls(), (QStringList{QStringLiteral("Inhibit"), QStringLiteral("Inhibit")}));
}

TEST_F(SleepPrevention, FallsBackToTheScreenSaverWithoutLogind) {
    QuitAndSleepManager manager(std::make_shared<PowerAssertion>(noBus(), busConnection()));
    setActive(manager, 1);
    EXPECT_NE(manager.activeSleepPreventionId(), 0u);
    EXPECT_EQ(screenSaverCalls(), QStringList{QStringLiteral("Inhibit")});
    setActive(manager, 0);
    // Unlike logind, the screen saver is released by a call of its own, so the release shows in
    // the list.
    EXPECT_EQ(screenSaverCalls(), (QStringList{QStringLiteral("Inhibit"), QStringLiteral("UnInhibit")}));
    EXPECT_EQ(manager.activeSleepPreventionId(), 0u);
}

TEST_F(SleepPrevention, WithoutAnyServiceDownloadsGoOnAndTheDropToZeroIsLoggedAsAnError) {
    QuitAndSleepManager manager(std::make_shared<PowerAssertion>(noBus(), noBus()));
    setActive(manager, 2);
    EXPECT_EQ(manager.activeSleepPreventionId(), 0u);
    // The count is kept although no assertion was obtained: sleep prevention failing does not
    // affect the downloads.
    EXPECT_EQ(manager.pendingDownloads(), 2u);
    EXPECT_TRUE(logged(takeLog(), log::Level::Warning,
                       "IOReturn not successful: got " + std::to_string(PowerAssertion::NoServiceAnswered)));

    setActive(manager, 0);
    // Taken once into a variable, since a second takeLog would return an empty list and make the
    // EXPECT_FALSE pass without testing anything.
    const std::vector<LogLine> lines = takeLog();
    EXPECT_TRUE(logged(lines, log::Level::Error, "Tried to enable sleep with invalid assertion ID!"));
    EXPECT_FALSE(logged(lines, log::Level::Verbose, "Enable sleep again"));
}

TEST_F(SleepPrevention, TheProcessBusesWithoutASystemBusTakeTheFailurePath) {
    // As on these machines: no system bus, and no session bus that could have a screen saver.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/plovik-system-bus");
    // Both addresses have to be in place before the first count, as that is when the manager
    // connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plovik-session-bus");
    QuitAndSleepManager manager;
    setActive(manager, 1);
    EXPECT_EQ(manager.activeSleepPreventionId(), 0u);
    setActive(manager, 0);
    EXPECT_TRUE(logged(takeLog(), log::Level::Error, "Tried to enable sleep with invalid assertion ID!"));
}

// Connecting waits for the bus, so nothing connects when the manager is made (at launch): the
// system bus at the first assertion, the session bus only when logind did not take it.
TEST_F(SleepPrevention, TheBusesAreConnectedAtTheFirstNeedOnly) {
    struct Case {
        const char* name;
        bool logind;
        // How often the session bus is expected to be connected over the whole run of counts.
        int sessionConnections;
    };
    for (const Case& c : {Case{"logind answers", true, 0}, Case{"no logind", false, 1}}) {
        SCOPED_TRACE(c.name);
        int systemConnections = 0, sessionConnections = 0;
        // The callbacks hold references to the counters, so the manager is declared after them and
        // is destroyed before them.
        QuitAndSleepManager manager(std::make_shared<PowerAssertion>(
            [&] {
                ++systemConnections;
                return c.logind ? busConnection() : noBus();
            },
            [&] {
                ++sessionConnections;
                return busConnection();
            }));
        EXPECT_EQ(systemConnections + sessionConnections, 0);
        // Two separate runs of downloads need an assertion twice, yet one connection each is
        // expected: a connection is kept for later requests, even one that failed.
        for (quint64 count : {1, 0, 2, 0})
            setActive(manager, count);
        EXPECT_EQ(systemConnections, 1);
        EXPECT_EQ(sessionConnections, c.sessionConnections);
    }
}

// logind holds its name on the system bus but has stopped answering: the tick hands over its
// counts without waiting, the assertion comes from the screen saver once logind's time is up, and
// counts that change meanwhile are honoured when it comes.
TEST_F(SleepPrevention, AHungLogindNeverHoldsTheTick) {
    MockedBus hungBus(QStringLiteral("sleep-test-hung-bus"));
    QString failure;
    ASSERT_TRUE(
        hungBus.start({{{QStringLiteral("--template"), QStringLiteral("logind")}, kLogind, true}}, &failure))
        << failure.toStdString();
    hungBus.service(0).freeze();
    const QDBusConnection hungSystemBus = hungBus.connection();
    // Well above the 100 ms and 250 ms limits checked below, so a manager that waited for logind
    // would break them, and far below the ten seconds allowed for the answer.
    constexpr auto callTimeout = std::chrono::milliseconds(800);

    EventLoopGapMeter mainThreadGaps;

    // A request already sent is not taken back. With 2, 0 the assertion still arrives and is
    // released at once, hence Inhibit and UnInhibit; with 2, 0, 3 the pending request serves the
    // new run, hence one Inhibit and no release.
    const struct {
        const char* name;
        std::vector<quint64> counts; // handed over at once, one after the other
        bool heldAtTheEnd;
        QStringList screenSaverCalls;
    } cases[] = {
        {"downloads keep running", {2}, true, {QStringLiteral("Inhibit")}},
        {"they end before the answer",
         {2, 0},
         false,
         {QStringLiteral("Inhibit"), QStringLiteral("UnInhibit")}},
        {"they end and start again before the answer", {2, 0, 3}, true, {QStringLiteral("Inhibit")}},
    };
    for (const auto& sequence : cases) {
        SCOPED_TRACE(sequence.name);
        resetCalls(kScreenSaver, kScreenSaverPath);
        takeLog();
        QuitAndSleepManager manager(
            std::make_shared<PowerAssertion>(hungSystemBus, busConnection(), callTimeout));
        QElapsedTimer handOver;
        handOver.start();
        // Calls the manager directly, because setActive would spin until the answer and the counts
        // could not change while it is pending.
        for (quint64 count : sequence.counts)
            manager.setActiveDownloads(count);
        EXPECT_LT(handOver.elapsed(), 100);
        // Proves that the counts really were handed over before the answer, the state this test is
        // about.
        EXPECT_TRUE(manager.awaitingAssertion());
        // Starts the measurement anew, so that the gaps cover only the wait for this case's
        // answer.
        mainThreadGaps.restart();
        ASSERT_TRUE(spinUntil([&] { return !manager.awaitingAssertion(); }, std::chrono::seconds(10)));
        EXPECT_LT(mainThreadGaps.longestGapMs(), 250) << "the main thread waited for the bus";
        EXPECT_EQ(manager.activeSleepPreventionId() != 0, sequence.heldAtTheEnd);
        // Polled because the release may reach the screen saver after the manager has stopped
        // waiting.
        EXPECT_TRUE(spinUntil([&] { return screenSaverCalls() == sequence.screenSaverCalls; }))
            << screenSaverCalls().join(u',').toStdString();
        // Dropping to zero while the answer is pending finds no id yet, which must not be reported
        // like a failed assertion.
        EXPECT_FALSE(
            logged(takeLog(), log::Level::Error, "Tried to enable sleep with invalid assertion ID!"));
        // Lets go of an assertion still held, so that the next case starts without one.
        setActive(manager, 0);
    }
}

TEST_F(SleepPrevention, ReleasingAnUnknownAssertionChangesNothing) {
    PowerAssertion power(busConnection(), busConnection());
    quint32 id = 0;
    // Empty until the callback has run, which tells a missing answer apart from every status
    // value.
    std::optional<PowerAssertion::Status> status;
    power.createWithName(QStringLiteral("test"), [&](PowerAssertion::Status answer, quint32 assertionId) {
        status = answer;
        id = assertionId;
    });
    ASSERT_TRUE(spinUntil([&] { return status.has_value(); }));
    ASSERT_EQ(status, PowerAssertion::Success);
    // An id that was not handed out is refused, and the inhibitor that is held stays in place.
    EXPECT_EQ(power.release(id + 1), PowerAssertion::UnknownAssertion);
    EXPECT_EQ(heldInhibitors().size(), 1);
    EXPECT_EQ(power.release(id), PowerAssertion::Success);
    // The first release forgets the id, so releasing it twice gives the same answer as an unknown
    // one.
    EXPECT_EQ(power.release(id), PowerAssertion::UnknownAssertion);
    EXPECT_TRUE(noInhibitorHeld());
}

} // namespace
