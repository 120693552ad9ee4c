// The tray icon on a real X display (Xvfb) with a StatusNotifierWatcher on the private session bus
// (python3-dbusmock), as a desktop's panel would serve it; and the same display without one.

#include "app/preferences/PreferencesWindow.h"
#include "app/queue/QueueWindow.h"
#include "app/tray/DesktopTray.h"
#include "credentials/AuthenticationManager.h"
#include "platform/ApplicationDefaults.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "tests/credentials/DBusMock.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"
#include "window/AutomaticTermination.h"
#include "window/DockHidingMixinWindowController.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace plovik {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

QString sessionBusAddress() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

// The first argument of every RegisterStatusNotifierItem call the watcher received, in order.
QStringList registeredItems() {
    // The mock keeps a log of the calls made to it, and GetCalls hands it over; entries stay there
    // after an item has gone.
    QDBusMessage message = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls"));
    // Blocking is fine here, as the watcher runs in a process of its own.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    QStringList items;
    // A failure comes back as an entry of the list, so that its text shows in the message of the
    // test that fails.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {QStringLiteral("<GetCalls failed: %1>").arg(answer.errorMessage())};
    const auto calls = qvariant_cast<QDBusArgument>(answer.arguments().constFirst());
    calls.beginArray();
    while (!calls.atEnd()) {
        quint64 time = 0;
        QString method;
        QVariantList arguments;
        calls.beginStructure();
        // Each entry is a structure of time, method name and arguments. The time is not used but
        // has to be read, as the fields come out in order.
        calls >> time >> method >> arguments;
        calls.endStructure();
        if (method == QStringLiteral("RegisterStatusNotifierItem") && !arguments.isEmpty())
            items << arguments.constFirst().toString();
    }
    calls.endArray();
    return items;
}

// Whether the tray item registered as item answers on the bus. It is served by this process's
// event loop, so the call must not block it.
bool itemAnswers(const QString& item) {
    QDBusMessage message = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    // Any reply to a plain property read will do as a sign of life. A wait that ends without one,
    // or an error, counts as gone.
    message.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Id")});
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, 5000);
    test::spinUntil([&] { return call.isFinished(); });
    return call.isFinished() && !call.isError();
}

// The tray item this process shows: the last one registered with the watcher, if it answers.
QString shownItem() {
    const QStringList items = registeredItems();
    // The log still names items that have been removed, so the last entry counts only if it
    // answers now.
    return !items.isEmpty() && itemAnswers(items.constLast()) ? items.constLast() : QString();
}

// A click on the tray item as the panel sends it.
void activate(const QString& item) {
    QDBusMessage message = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.kde.StatusNotifierItem"),
                                                          QStringLiteral("Activate"));
    // The arguments are the position of the click on the screen. The reply is not awaited: this
    // process has to serve the call itself, and callers watch for its effect while the event loop
    // runs.
    message.setArguments({0, 0});
    QDBusConnection::sessionBus().asyncCall(message);
}

// The queue window and the tray over settings of the test's own.
class DesktopFixture : public testing::Test {
protected:
    DesktopFixture() : defaults(dir.file(QStringLiteral("settings.conf"))) {
        ApplicationDefaults::registerIn(defaults);
        QueueWindowController::Services services;
        // The services are pointers to members of the fixture, declared before window so that they
        // outlive it.
        services.defaults = &defaults;
        services.termination = &termination;
        services.auth = &auth;
        services.persistsSession = false;
        window = std::make_unique<QueueWindow>(list, std::move(services));
        window->controller().windowDidLoad();
        tray = std::make_unique<DesktopTray>(defaults, window.get(), [](const Pasteboard&) { return false; });
    }
    ~DesktopFixture() override {
        // The tray was given a bare pointer to the window, so it has to go first.
        tray.reset();
        window.reset();
    }

    void setMode(const QString& mode) { defaults.setObject(SettingsKey::applicationMode(), mode); }

    test::TempDir dir;
    UserDefaults defaults;
    AutomaticTermination termination;
    AuthenticationManager auth{std::make_shared<MemoryKeychain>(), defaults};
    RemoteFilesArrayController list;
    std::unique_ptr<QueueWindow> window;
    std::unique_ptr<DesktopTray> tray;
};

class TrayWithWatcher : public DesktopFixture {
protected:
    static void SetUpTestSuite() {
        // One watcher serves the whole suite, so its call log grows from test to test.
        watcher = new test::DBusMock;
        QString failure;
        ASSERT_TRUE(watcher->start(sessionBusAddress(), false, {kWatcher, kWatcherPath, kWatcher}, kWatcher,
                                   &failure))
            << failure.toStdString();
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const QString mock = QStringLiteral("org.freedesktop.DBus.Mock");
        // Gives the mock the method an icon calls to register itself; it takes one string, the
        // item's name, which registeredItems later reads back from the log.
        ASSERT_TRUE(test::DBusMock::call(bus, kWatcher, kWatcherPath, mock, QStringLiteral("AddMethod"),
                                         {QString(), QStringLiteral("RegisterStatusNotifierItem"),
                                          QStringLiteral("s"), QString(), QString()},
                                         nullptr, &failure))
            << failure.toStdString();
        // Qt asks for this property when it decides whether a system tray is available; with no
        // host registered it reports none.
        const QList<QPair<QString, QVariant>> properties = {
            {QStringLiteral("IsStatusNotifierHostRegistered"), true},
        };
        for (const auto& [name, value] : properties) {
            // The value goes in a QDBusVariant because AddProperty expects a D-Bus variant, not a
            // bare boolean.
            ASSERT_TRUE(test::DBusMock::call(bus, kWatcher, kWatcherPath, mock, QStringLiteral("AddProperty"),
                                             {kWatcher, name, QVariant::fromValue(QDBusVariant(value))},
                                             nullptr, &failure))
                << failure.toStdString();
        }
    }
    static void TearDownTestSuite() {
        // TrayWithoutWatcher needs a bus with no watcher on it, so this one must not outlive its
        // suite.
        delete watcher;
        watcher = nullptr;
    }

    static QStringList watcherCalls() {
        return watcher->calledMethods(QDBusConnection::sessionBus(), kWatcherPath);
    }

    static test::DBusMock* watcher;
};

test::DBusMock* TrayWithWatcher::watcher = nullptr;

TEST_F(TrayWithWatcher, TheItemRegistersAndUnregistersWithEachMode) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    // Counts are taken relative to this, since the log may hold registrations of earlier tests in
    // the suite.
    const qsizetype before = registeredItems().size();
    tray->modeManager().applicationDidFinishLaunching();
    window->show();
    QString item;
    // The assignment inside the condition keeps the item's bus name for the checks below.
    ASSERT_TRUE(test::spinUntil([&] { return !(item = shownItem()).isEmpty(); }))
        << registeredItems().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(registeredItems().size(), before + 1);
    EXPECT_EQ(window->windowType(), Qt::Window);

    setMode(QStringLiteral("Dock Only"));
    ASSERT_TRUE(test::spinUntil([&] { return !itemAnswers(item); }));
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

    setMode(QStringLiteral("Menu Bar Only"));
    ASSERT_TRUE(
        test::spinUntil([&] { return registeredItems().size() == before + 2 && !shownItem().isEmpty(); }));
    // Out of the taskbar, still on screen, and the program lives on when it is closed.
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // Back into the taskbar; the tray item is the one already shown.
    setMode(QStringLiteral("Dock and Menu Bar"));
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_TRUE(window->isVisible());
    // Leaves time for another registration that must not come; the count stays at before + 2
    // because an icon already shown is kept.
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(registeredItems().size(), before + 2);
    EXPECT_FALSE(shownItem().isEmpty());
}

TEST_F(TrayWithWatcher, TwoActivationsGiveTheWindowThenTheMenu) {
    tray->modeManager().applicationDidFinishLaunching();
    QString item;
    ASSERT_TRUE(test::spinUntil([&] { return !(item = shownItem()).isEmpty(); }));
    ASSERT_FALSE(window->isVisible());

    activate(item);
    // Being visible is not enough: a click while the window is not in front would show it again
    // instead of opening the menu.
    ASSERT_TRUE(test::spinUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
    EXPECT_FALSE(tray->menu().isVisible());

    activate(item);
    ASSERT_TRUE(test::spinUntil([&] { return tray->menu().isVisible(); }));
    EXPECT_TRUE(window->isVisible());
    // An open popup grabs mouse and keyboard, so it is closed before the test ends.
    tray->menu().hide();
}

TEST_F(TrayWithWatcher, LeavingTheTaskbarIsAnnouncedInOrderAndTheWindowsStay) {
    PreferencesWindow preferences(defaults);
    // The tray was given the queue window only; the preferences have to be adopted to leave the
    // taskbar with it.
    tray->presence().adoptWindow(&preferences);
    tray->modeManager().applicationDidFinishLaunching();
    window->show();
    preferences.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences));

    QStringList journal;
    // Records the visibility at the moment of each notification. Changing a window's type hides it
    // in Qt, so a 1 in the second entry shows that the window has been brought back by then.
    auto note = [&](const Notification& notification) {
        journal << QStringLiteral("%1 window=%2 preferences=%3")
                       .arg(notification.name)
                       .arg(window->isVisible())
                       .arg(preferences.isVisible());
    };
    NotificationCenter& center = NotificationCenter::shared();
    const auto willHide =
        center.addObserver(DockHidingMixinWindowController::willHideDockIconNotification(), note);
    const auto didHide =
        center.addObserver(DockHidingMixinWindowController::didHideDockIconNotification(), note);
    setMode(QStringLiteral("Menu Bar Only"));
    ASSERT_TRUE(test::spinUntil([&] { return journal.size() == 2; }));
    // The observers refer to local variables of this test and the center lives on, so they go
    // before the test ends.
    center.removeObserver(willHide);
    center.removeObserver(didHide);

    EXPECT_EQ(journal, QStringList({"kApplicationModeManagerWillHideDockIcon window=1 preferences=1",
                                    "kApplicationModeManagerDidHideDockIcon window=1 preferences=1"}));
    // A window that Qt calls visible need not be on screen yet, so exposure is awaited again after
    // the change of type.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&preferences));
    EXPECT_EQ(preferences.windowType(), Qt::Tool);
}

class TrayWithoutWatcher : public DesktopFixture {};

TEST_F(TrayWithoutWatcher, MenuBarOnlyKeepsTheWindowInTheTaskbar) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    setMode(QStringLiteral("Menu Bar Only"));
    tray->modeManager().applicationDidFinishLaunching();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The mode that gives Qt::Tool when a watcher is there leaves a plain window here, which the
    // taskbar lists.
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_TRUE(window->isVisible());
    // Closing the window ends the program: no tray icon is left to bring it back.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

} // namespace
} // namespace plovik
