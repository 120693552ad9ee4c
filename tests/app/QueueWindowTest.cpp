/*
 * Builds a queue window by hand, without the shared fixture, and checks that it comes up on screen
 * with its download table visible.
 */
#include "app/queue/QueueWindow.h"

#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "tests/support/TempDir.h"
#include "window/AutomaticTermination.h"

#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace plovik {
namespace {

TEST(QueueWindowTest, OpensWithTheDownloadList) {
    test::TempDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("settings.conf")));
    ApplicationDefaults::registerIn(defaults);
    AutomaticTermination termination;
    RemoteFilesArrayController list;
    QueueWindowController::Services services;
    // The services take the addresses of these locals, which are declared before the window and so
    // are destroyed after it. Keep that order.
    services.defaults = &defaults;
    services.termination = &termination;
    services.persistsSession = false;
    QueueWindow window(list, std::move(services));
    window.controller().windowDidLoad();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isWindowVisible());
    EXPECT_TRUE(window.tableView()->isVisible());
}

} // namespace
} // namespace plovik
