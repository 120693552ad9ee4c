#include "app/queue/DownloadListModel.h"
#include "app/queue/ThemeIcons.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QTest>

namespace plovik {
namespace {

using test::TestServers;
using test::WindowFixture;

class QueueScreenshotTest : public WindowFixture {};

// The window as a user sees it on a real X server, with a row in every state the list shows,
// each brought there by a real download from the test servers. Written to
// build/screens/queue-window.png for a person to look at.
TEST_F(QueueScreenshotTest, WindowWithARowInEveryState) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ThemeIcons::useDesktopTheme();
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::autoStartAfterAdd(), true);
    defaults.setObject(SettingsKey::defaultConcurrency(), 1);
    defaults.setObject(SettingsKey::defaultThreading(), 2); // connections: slow enough to watch
    open(/*ticking=*/true);
    window->resize(900, 520);
    window->move(40, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const QString http = TestServers::value("HTTP_BASE");
    DownloadListModel& model = *window->model();
    const auto stateOf = [&](int row) { return model.fileAt(row) ? model.fileAt(row)->currentState() : -1; };
    // Added one after the other, so each stands in its own row.
    const auto add = [&](const QString& address) {
        const int row = model.rowCount();
        window->controller().addDownloadFromString(address);
        EXPECT_TRUE(test::spinUntil([&] { return model.rowCount() == row + 1; }));
        return row;
    };
    const int finished = add(http + QStringLiteral("/files/1MiB-plus-7.bin"));
    ASSERT_TRUE(test::spinUntil([&] { return stateOf(finished) == RF_SUCCEEDED; }, std::chrono::seconds(30)));
    const int paused = add(http + QStringLiteral("/limited/8MiB.bin"));
    ASSERT_TRUE(test::spinUntil([&] { return stateOf(paused) == RF_RUNNING; }, std::chrono::seconds(30)));
    window->tableView()->selectRow(paused);
    test::spinFor(std::chrono::milliseconds(20));
    window->controller().pauseSelectedDownloads();
    ASSERT_TRUE(test::spinUntil([&] { return stateOf(paused) == RF_PAUSED; }, std::chrono::seconds(30)));
    window->tableView()->clearSelection();
    const int running = add(http + QStringLiteral("/limited/64MiB.bin"));
    ASSERT_TRUE(test::spinUntil([&] { return stateOf(running) == RF_RUNNING; }, std::chrono::seconds(30)));
    const int retrying = add(http + QStringLiteral("/files/no-such-file.iso"));
    ASSERT_TRUE(test::spinUntil([&] { return stateOf(retrying) == RF_FAILED; }, std::chrono::seconds(30)));
    // A bundle whose progress is gone joins the list as a failed download.
    const QString broken = dir.file(QStringLiteral("holiday-photos.zip.pkdownload"));
    QDir().mkpath(broken);
    window->controller().addDownloadFromBundleFile(QUrl::fromLocalFile(broken));
    const int failed = model.rowCount() - 1 + 1;
    ASSERT_TRUE(test::spinUntil([&] { return model.rowCount() == failed + 1; }));
    const int waiting = add(http + QStringLiteral("/files/100KiB.bin"));
    // The speed and time remaining of a few seconds' transfer.
    test::spinFor(std::chrono::milliseconds(2500));
    window->tableView()->selectRow(running);
    test::spinFor(std::chrono::milliseconds(300));

    EXPECT_EQ(stateOf(finished), RF_SUCCEEDED);
    EXPECT_EQ(stateOf(paused), RF_PAUSED);
    EXPECT_EQ(stateOf(running), RF_RUNNING);
    EXPECT_EQ(stateOf(retrying), RF_FAILED);
    EXPECT_EQ(stateOf(failed), RF_FAILED);
    EXPECT_EQ(stateOf(waiting), RF_READY) << "one runs at a time; the next waits";

    const QString folder = QStringLiteral(PLOVIK_BUILD_DIR "/screens");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/queue-window.png");
    QFile::remove(path);
    // The X server's own picture of the screen, as a person would take it.
    const int status = QProcess::execute(
        QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                   QStringLiteral("%1x%2+%3+%4")
                                       .arg(window->frameGeometry().width())
                                       .arg(window->frameGeometry().height())
                                       .arg(window->frameGeometry().x())
                                       .arg(window->frameGeometry().y()),
                                   path});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
} // namespace plovik
