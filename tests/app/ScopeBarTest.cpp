#include "app/filters/ScopeBar.h"

#include "app/queue/DownloadListModel.h"
#include "tests/app/WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

namespace plovik {
namespace {

// libcurl's global set-up on the main thread, as the program does at launch.
class ScopeBarTest : public test::WindowFixture {
protected:
    static void SetUpTestSuite() { CurlEasy::globalInit(); }
};

// The filters enabled for the list, as their identifiers joined by spaces.
QString enabledFilters(const ScopeBar& bar) {
    QStringList enabled;
    for (const char* id : {"all", "running", "done", "pending", "failed"}) {
        if (bar.button(QString::fromLatin1(id))->isEnabled())
            enabled << QString::fromLatin1(id);
    }
    return enabled.join(QLatin1Char(' '));
}

TEST_F(ScopeBarTest, AFilterIsEnabledExactlyWhenSomethingInTheWholeListPassesIt) {
    struct Case {
        std::vector<int> states;
        const char* enabled;
    };
    const std::vector<Case> cases{
        {{}, ""},
        {{RF_PAUSED}, "all pending"},
        {{RF_READYING}, "all"},
        {{RF_RUNNING, RF_STOPPED}, "all running done"},
        {{RF_SUCCEEDED, RF_FAILED, RF_PAUSED}, "all done pending failed"},
        {{RF_READY, RF_RUNNING, RF_SUCCEEDED, RF_FAILED}, "all running done pending failed"},
    };
    open();
    ScopeBar& bar = *window->scopeBar();
    for (const Case& c : cases) {
        for (const RemoteFilePtr& file : std::vector<RemoteFilePtr>(list.content()))
            list.removeRemoteFile(file);
        int n = 0;
        for (int state : c.states)
            list.addRemoteFile(record(QString::number(n++), state));
        settle();
        EXPECT_EQ(enabledFilters(bar).toStdString(), c.enabled) << "states: " << c.states.size();
    }
}

TEST_F(ScopeBarTest, ChoosingAFilterShowsItsDownloadsAndFollowsTheirStates) {
    open();
    const std::vector<RemoteFilePtr> files = addRecords(QStringLiteral("abc"), RF_FAILED);
    files[1]->setCurrentState(RF_RUNNING);
    settle();
    ScopeBar& bar = *window->scopeBar();
    EXPECT_EQ(bar.selectedIdentifier(), QStringLiteral("all"));
    EXPECT_EQ(rowNames(), QStringLiteral("abc"));
    QTest::mouseClick(bar.button(QStringLiteral("failed")), Qt::LeftButton);
    settle();
    EXPECT_EQ(bar.selectedIdentifier(), QStringLiteral("failed"));
    EXPECT_EQ(rowNames(), QStringLiteral("ac"));

    // The commands act on what the filtered table shows.
    window->tableView()->selectRow(1);
    window->updateCommands();
    EXPECT_TRUE(window->actions().reload->isEnabled());
    EXPECT_FALSE(window->actions().pause->isEnabled());

    // A failed download that is reloaded leaves the table as soon as its state changes.
    files[0]->setCurrentState(RF_PAUSED);
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("c"));
    EXPECT_TRUE(bar.button(QStringLiteral("pending"))->isEnabled());

    QTest::mouseClick(bar.button(QStringLiteral("running")), Qt::LeftButton);
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("b"));
    window->tableView()->selectRow(0);
    window->updateCommands();
    EXPECT_TRUE(window->actions().pause->isEnabled());
    EXPECT_FALSE(window->actions().resume->isEnabled());

    // Clearing the filter elsewhere shows everything and the bar says "All".
    list.setFilterPredicate({});
    settle();
    EXPECT_EQ(bar.selectedIdentifier(), QStringLiteral("all"));
    EXPECT_EQ(rowNames(), QStringLiteral("abc"));
}

} // namespace
} // namespace plovik
