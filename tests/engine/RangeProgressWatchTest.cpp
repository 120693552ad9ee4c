// The watch's view of running ranges: how long each has gone without a byte, as between a paced
// server's bursts.

#include "engine/RangeProgressWatch.h"

#include <gtest/gtest.h>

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

} // namespace
