// The watch's view of running ranges: silence between a paced server's bursts, and rates that
// leave out the burst every answer starts with.

#include "engine/RangeProgressWatch.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plovik;

namespace {

int first = 0;
int second = 0;
const void* const a = &first;
const void* const b = &second;

TEST(RangeProgressWatchTest, SilenceCountsFromTheLastLookThatSawBytesAndNeverBeforeTheTransfer) {
    RangeProgressWatch watch;
    watch.look({{a, 0, 2000, 40}}, 1000); // first seen with its burst in
    watch.look({{a, 0, 2000, 90}}, 1050);
    EXPECT_EQ(watch.silentFor(a), 50);
    watch.look({{a, 0, 3000, 140}}, 1100);
    EXPECT_EQ(watch.silentFor(a), 0);
    watch.look({{a, 0, 3000, 290}}, 1250);
    EXPECT_EQ(watch.silentFor(a), 150);
    // One at the same address with another lower bound is another range; a range no longer
    // running is forgotten.
    watch.look({{a, 500, 3000, 20}}, 1300);
    watch.look({{a, 500, 3000, 70}}, 1350);
    EXPECT_EQ(watch.silentFor(a), 50);
    watch.look({}, 1400);
    EXPECT_EQ(watch.silentFor(a), 0);
    watch.look({{b, 0, 10, 5}}, 1400);
    watch.look({{b, 0, 10, 300}}, 1900); // its transfer began again since the last look
    EXPECT_EQ(watch.silentFor(b), 300);
    EXPECT_EQ(watch.silentFor(a), 0) << "a range not seen";
}

TEST(RangeProgressWatchTest, RatesCountFromTheFirstLookThatFoundTheAnswersFirstBytes) {
    struct Look {
        qint64 claimed;
        qint64 ms;
    };
    struct Case {
        const char* what;
        std::vector<Look> looks; // the transfer began at 0 ms
        double rate;
    };
    const Case cases[] = {
        {"the burst came before the first look: only what followed counts",
         {{2'000'000, 10}, {2'000'000, 310}},
         0},
        {"no byte at the first look: the burst the next one saw is left out",
         {{0, 10}, {2'000'000, 60}, {2'000'000, 360}},
         0},
        {"a steady answer", {{1'000'000, 10}, {4'000'000, 310}}, 10'000'000},
        {"too short a span since the first bytes to tell", {{0, 10}, {2'000'000, 60}, {2'500'000, 110}}, -1},
        {"nothing at all yet", {{0, 10}, {0, 310}}, 0},
    };
    for (const Case& c : cases) {
        RangeProgressWatch watch;
        for (const Look& look : c.looks)
            watch.look({{a, 0, look.claimed, look.ms}}, look.ms);
        EXPECT_DOUBLE_EQ(watch.rateSinceFirstLook(a), c.rate) << c.what;
    }
}

} // namespace
