#include "app/info/FileHashPanel.h"
#include "app/info/RemoteFileInfoPopover.h"
#include "app/queue/DownloadListModel.h"
#include "app/queue/DownloadRowDelegate.h"
#include "engine/RangePartition.h"
#include "tests/app/Screenshot.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/TestServers.h"
#include "window/RemoteFileRowTexts.h"

#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

namespace plovik {
namespace {

using test::TestServers;

// libcurl's global set-up on the main thread, as the program does at launch.
class InfoPopoverDownloadTest : public test::WindowFixture {
protected:
    static void SetUpTestSuite() { CurlEasy::globalInit(); }

    // Clicks the first row's info button; the popover it opened, or null.
    RemoteFileInfoPopover* clickInfoButton() {
        QTableView* table = window->tableView();
        const QRect button =
            DownloadRowDelegate::infoButtonRect(table->visualRect(window->model()->index(0, 0)));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button.center());
        RemoteFileInfoPopover* popover = nullptr;
        test::spinUntil([&] { return (popover = window->findChild<RemoteFileInfoPopover*>()) != nullptr; });
        return popover;
    }
};

// The rows of the popover's table, one string of cells a connection.
QStringList tableRows(const QTableWidget& table) {
    QStringList rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table.columnCount(); ++column)
            cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// A 10-connection download of a rate-limited 64 MiB file: the info button opens the popover,
// whose table shows every connection with its range, its growing offset, its state and a speed,
// refreshed while it is open; closing it stops the refreshing.
TEST_F(InfoPopoverDownloadTest, TheTableFollowsARunningTenConnectionDownload) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::autoStartAfterAdd(), true);
    defaults.setObject(SettingsKey::defaultThreading(), 10);
    open(/*ticking=*/true);
    window->resize(760, 420);
    window->controller().addDownloadFromString(TestServers::value("HTTP_BASE") +
                                               QStringLiteral("/limited/64MiB.bin?info-popover"));
    ASSERT_EQ(list.count(), 1);
    const auto file = std::dynamic_pointer_cast<CURLRemoteFile>(list.content().front());
    ASSERT_TRUE(test::spinUntil(
        [&] { return file->currentState() == RF_RUNNING && file->easyHandles().size() >= 10; },
        std::chrono::seconds(30)))
        << "state " << file->currentState() << ", " << file->easyHandles().size() << " connections, "
        << file->error().localizedDescription().toStdString();

    RemoteFileInfoPopover* popover = clickInfoButton();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->refreshTimer().isActive());
    EXPECT_EQ(popover->refreshTimer().interval(), 1500);

    const QTableWidget& handles = *popover->handleTable();
    // Ten ranges, the last with the bytes that do not divide evenly.
    const int connections = 10;
    ASSERT_EQ(file->easyHandles().size(), 10u);
    ASSERT_EQ(handles.rowCount(), connections) << tableRows(handles).join(QLatin1Char('\n')).toStdString();
    const qint64 size = 64LL << 20;
    qint64 lower = 0;
    for (int row = 0; row < connections; ++row) {
        const QStringList range = handles.item(row, 0)->text().split(QStringLiteral(" – "));
        ASSERT_EQ(range.size(), 2) << handles.item(row, 0)->text().toStdString();
        EXPECT_EQ(QLocale().toLongLong(range[0]), lower) << "the ranges cover the file without a gap";
        lower = QLocale().toLongLong(range[1]);
    }
    EXPECT_EQ(lower, size);

    const QStringList before = tableRows(handles);
    test::spinFor(std::chrono::milliseconds(1700));
    const QStringList after = tableRows(handles);
    const std::vector<CurlEasyPtr> live = file->easyHandles();
    int moved = 0;
    for (int row = 0; row < connections; ++row) {
        const QStringList cells = after[row].split(QLatin1Char('|'));
        const qint64 offset = QLocale().toLongLong(cells[1]);
        // The range of the row's connection (a connection done early may have gone on to another).
        const qint64 rowLower = QLocale().toLongLong(cells[0].split(QStringLiteral(" – "))[0]);
        const auto at = std::find_if(live.begin(), live.end(), [&](const CurlEasyPtr& range) {
            return range->lowerBound() == rowLower;
        });
        ASSERT_NE(at, live.end()) << after[row].toStdString();
        const CurlEasyPtr& handle = *at;
        EXPECT_GE(offset, handle->lowerBound());
        EXPECT_LE(offset, handle->currentOffset()) << "never ahead of what was written";
        if (offset > QLocale().toLongLong(before[row].split(QLatin1Char('|'))[1])) {
            ++moved;
            EXPECT_EQ(cells[2], QStringLiteral("Running"));
            EXPECT_NE(cells[3], RemoteFileRowTexts::speedText(0)) << after[row].toStdString();
        }
    }
    EXPECT_GE(moved, 8) << after.join(QLatin1Char('\n')).toStdString();
    test::saveScreenshot(*popover, QStringLiteral("info-popover-10-connections"));

    EXPECT_FALSE(popover->hashPanel()->computeButton()->isEnabled()) << "nothing to hash before the end";
    QPointer<RemoteFileInfoPopover> closing(popover);
    popover->close();
    test::spinFor(std::chrono::milliseconds(5));
    EXPECT_TRUE(closing.isNull()) << "a closed popover is deleted, and its timer with it";
    file->stop();
}

// The slow first range of the uneven server is split for the connections that end early, so the
// download ends with more ranges than connections; the table still has one row per connection,
// its last range, done.
TEST_F(InfoPopoverDownloadTest, AFinishedDownloadShowsEachConnectionsLastRange) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::autoStartAfterAdd(), true);
    defaults.setObject(SettingsKey::defaultThreading(), 10);
    open(/*ticking=*/true);
    window->controller().addDownloadFromString(TestServers::value("HTTP_BASE") +
                                               QStringLiteral("/uneven/64MiB.bin?info-popover-end"));
    ASSERT_EQ(list.count(), 1);
    const auto file = std::dynamic_pointer_cast<CURLRemoteFile>(list.content().front());
    ASSERT_TRUE(
        test::spinUntil([&] { return file->currentState() == RF_SUCCEEDED; }, std::chrono::seconds(120)))
        << "state " << file->currentState() << ", " << file->error().localizedDescription().toStdString();
    ASSERT_GT(file->easyHandles().size(), 10u) << "the slow range was split";

    RemoteFileInfoPopover* popover = clickInfoButton();
    ASSERT_NE(popover, nullptr);
    const std::vector<ByteRange> partition = RangePartition(64LL << 20, 10, 1024);
    const QTableWidget& handles = *popover->handleTable();
    const QStringList rows = tableRows(handles);
    ASSERT_EQ(handles.rowCount(), 10) << rows.join(QLatin1Char('\n')).toStdString();
    int splitOff = 0;
    for (int row = 0; row < handles.rowCount(); ++row) {
        const QStringList range = handles.item(row, 0)->text().split(QStringLiteral(" – "));
        ASSERT_EQ(range.size(), 2) << rows[row].toStdString();
        const ByteRange bounds{QLocale().toLongLong(range[0]), QLocale().toLongLong(range[1])};
        EXPECT_EQ(QLocale().toLongLong(handles.item(row, 1)->text()), bounds.upper)
            << rows[row].toStdString();
        EXPECT_EQ(handles.item(row, 2)->text(), QStringLiteral("Complete")) << rows[row].toStdString();
        EXPECT_EQ(handles.item(row, 3)->text(), QString()) << "a done range has no speed";
        if (std::find(partition.begin(), partition.end(), bounds) == partition.end())
            ++splitOff;
    }
    EXPECT_GT(splitOff, 0) << "connections that went on show the range they took last\n"
                           << rows.join(QLatin1Char('\n')).toStdString();
    test::saveScreenshot(*popover, QStringLiteral("info-popover-finished"));
}

} // namespace
} // namespace plovik
