/*
 * Checks the counters that the metrics manager keeps in one dictionary under the "Metrics" key of
 * the settings. The fixture registers the application defaults in settings kept in a temporary
 * folder and puts a manager on top, so that a test can read a counter through the manager and the
 * stored dictionary through the settings. The last test builds its own objects, because it needs
 * settings in which no dictionary was registered.
 */
#include "shell/PKMetricsManager.h"

#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <limits>

using namespace plovik;

namespace {

class PKMetricsManagerTest : public testing::Test {
protected:
    PKMetricsManagerTest() { ApplicationDefaults::registerIn(defaults); }

    // The order of these members matters: the settings need the folder's path and the manager
    // needs the settings. They are destroyed the other way round, so the folder goes last.
    test::TempDir dir;
    UserDefaults defaults{dir.file("plovik.conf")};
    PKMetricsManager metrics{defaults};
};

} // namespace

TEST_F(PKMetricsManagerTest, CountingStoresTheWholeDictionary) {
    EXPECT_EQ(metrics.currentMetrics(), QVariantMap());
    EXPECT_EQ(metrics.integerValueFor("DragAndDrops"), 0);
    EXPECT_EQ(metrics.incrementAndGet("DragAndDrops"), 1);
    EXPECT_EQ(metrics.incrementAndGet("DragAndDrops"), 2);
    EXPECT_EQ(metrics.incrementAndGet("AppLaunches", 10), 10);
    EXPECT_EQ(metrics.incrementAndGet("AppLaunches", -3), 7);
    EXPECT_EQ(defaults.dictionary("Metrics"), (QVariantMap{{"DragAndDrops", 2}, {"AppLaunches", 7}}));
    ASSERT_TRUE(defaults.synchronize());

    UserDefaults reread(dir.file("plovik.conf"));
    PKMetricsManager again(reread);
    EXPECT_EQ(again.integerValueFor("DragAndDrops"), 2);
    EXPECT_EQ(again.integerValueFor("AppLaunches"), 7);
}

TEST_F(PKMetricsManagerTest, RaisingOnlyGoesUp) {
    // With nothing stored yet the first value is taken, even though -40 is below the 0 that
    // integerValueFor() reports for an absent counter.
    EXPECT_TRUE(metrics.setIf(-40, "LastRated"));
    EXPECT_EQ(metrics.integerValueFor("LastRated"), -40);
    EXPECT_FALSE(metrics.setIf(-40, "LastRated"));
    EXPECT_FALSE(metrics.setIf(-41, "LastRated"));
    EXPECT_TRUE(metrics.setIf(12, "LastRated"));
    EXPECT_EQ(metrics.integerValueFor("LastRated"), 12);

    EXPECT_TRUE(metrics.setIf(std::numeric_limits<qint64>::min() + 1, "Other"));
    EXPECT_EQ(metrics.integerValueFor("LastRated"), 12);
}

TEST_F(PKMetricsManagerTest, ResettingTheSettingsForgetsTheCounters) {
    metrics.incrementAndGet("BrowserExtAdds");
    defaults.removeAll();
    EXPECT_EQ(metrics.integerValueFor("BrowserExtAdds"), 0);
    EXPECT_EQ(metrics.currentMetrics(), QVariantMap());
}

TEST_F(PKMetricsManagerTest, CountersAtTheEdgeOfTheRangeDoNotWrap) {
    // Adding 1 to the largest qint64 must leave it there; a wrap would give the smallest.
    defaults.setObject("Metrics", QVariantMap{{"AppLaunches", std::numeric_limits<qint64>::max()}});
    EXPECT_EQ(metrics.incrementAndGet("AppLaunches"), std::numeric_limits<qint64>::max());
}

TEST(PKMetricsManager, WithoutADictionaryCountingStartsOne) {
    test::TempDir dir;
    UserDefaults defaults(dir.file("plovik.conf"));
    PKMetricsManager metrics(defaults);
    EXPECT_FALSE(metrics.currentMetrics().has_value());
    // Text under the key counts as no dictionary, so the increment starts from 0 and replaces the
    // text with a new map.
    defaults.setObject("Metrics", QStringLiteral("not a dictionary"));
    EXPECT_FALSE(metrics.currentMetrics().has_value());
    EXPECT_EQ(metrics.incrementAndGet("AppLaunches"), 1);
    EXPECT_EQ(metrics.currentMetrics(), (QVariantMap{{"AppLaunches", 1}}));
}
