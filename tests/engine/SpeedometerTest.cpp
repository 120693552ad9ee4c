/*
 * Drives a Speedometer by a clock that moves only when a test moves it, so speeds and stalls come
 * out exact without waiting. Each step notes bytes, advances the clock and flushes, which turns
 * the interval into a sample or adds it to the empty time. Stalls reach a delegate that stores the
 * seconds and stops the meter.
 */
#include "engine/Speedometer.h"

#include <gtest/gtest.h>

using namespace plovik;

namespace {

struct TimeoutRecorder : SpeedometerDelegate {
    std::vector<double> reports;
    void speedometerDetectedTimeout(Speedometer& speedometer, double seconds) override {
        reports.push_back(seconds);
        // This runs inside the flush that found the stall, so the meter is stopped while it is
        // still reporting; further empty flushes then add no second report.
        speedometer.stopRecording(); // as the record does when it fails
    }
};

class SpeedometerTest : public testing::Test {
protected:
    double now = 1000.0;
    TimeoutRecorder delegate;
    // Members are initialised in order of declaration, so the clock value and the delegate have to
    // stand above the meter that uses them.
    Speedometer meter{10, 15.0, &delegate, [this] { return now; }};

    void flushAfter(double seconds, qint64 bytes = 0) {
        // Bytes are noted before the clock moves, so they count for the interval that this flush
        // closes.
        meter.noteBytesReceived(bytes);
        now += seconds;
        meter.flushSpeedBuffer();
    }
};

} // namespace

TEST_F(SpeedometerTest, NeverRecordingGivesNoSpeedAndNoStall) {
    for (int i = 0; i < 40; ++i)
        flushAfter(1.0, i == 0 ? 5000 : 0);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    EXPECT_TRUE(delegate.reports.empty());
    EXPECT_EQ(meter.totalDownloadTime(), 0.0);
}

// 1000 bytes in 0.6 s are 1666.67 bytes per second, kept as 1666.
TEST_F(SpeedometerTest, SampleIsBytesOverElapsedTruncated) {
    meter.startRecording();
    flushAfter(0.6, 1000);
    ASSERT_EQ(meter.speedHistory().size(), 1u);
    EXPECT_EQ(meter.speedHistory().front(), 1666);
    EXPECT_NEAR(meter.totalDownloadTime(), 0.6, 1e-9);
}

TEST_F(SpeedometerTest, FlushWithinHalfASecondKeepsTheBuffer) {
    meter.startRecording();
    flushAfter(0.4, 400);
    EXPECT_TRUE(meter.speedHistory().empty());
    flushAfter(0.6, 600); // one second in all, 1000 bytes
    ASSERT_EQ(meter.speedHistory().size(), 1u);
    EXPECT_EQ(meter.speedHistory().front(), 1000);
}

TEST_F(SpeedometerTest, SpeedIsTheMeanWithTheRemainderDropped) {
    meter.startRecording();
    flushAfter(1.0, 100);
    flushAfter(1.0, 200);
    flushAfter(1.0, 301);
    EXPECT_EQ(meter.speedHistorySum(), 601);
    // 601 over three samples is 200.33, reported as 200.
    EXPECT_EQ(meter.bytesPerSecond(), 200);
}

TEST_F(SpeedometerTest, HistoryKeepsOneLessThanItsBound) {
    meter.startRecording();
    for (int i = 1; i <= 20; ++i)
        flushAfter(1.0, i * 10);
    const std::deque<qint64> history = meter.speedHistory();
    // With a bound of 10, nine samples stay: the 12th to the 20th, hence 120 to 200.
    ASSERT_EQ(history.size(), 9u);
    EXPECT_EQ(history.front(), 120);
    EXPECT_EQ(history.back(), 200);
}

TEST_F(SpeedometerTest, StallIsReportedOnlyBeyondTheTimeoutAndTheCountRestarts) {
    meter.startRecording();
    // Whole seconds add up exactly in a double, so the count lands on the limit itself and not
    // just beside it.
    for (int i = 0; i < 15; ++i)
        flushAfter(1.0);
    EXPECT_DOUBLE_EQ(meter.totalZeroByteTime(), 15.0);
    EXPECT_TRUE(delegate.reports.empty()) << "15.0 s exactly is not enough";
    flushAfter(1.0);
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.reports[0], 16.0);
    EXPECT_EQ(meter.totalZeroByteTime(), 0.0);
}

TEST_F(SpeedometerTest, OneByteOrAPauseRestartsTheEmptyCount) {
    meter.startRecording();
    for (int i = 0; i < 10; ++i)
        flushAfter(1.0);
    flushAfter(1.0, 1);
    EXPECT_EQ(meter.totalZeroByteTime(), 0.0);
    // Ten empty seconds on either side of the single byte would pass the 15 s limit if they were
    // added together.
    for (int i = 0; i < 10; ++i)
        flushAfter(1.0);
    meter.stopRecording();
    flushAfter(1.0);
    EXPECT_EQ(meter.totalZeroByteTime(), 0.0);
    for (int i = 0; i < 30; ++i)
        flushAfter(1.0);
    EXPECT_TRUE(delegate.reports.empty()) << "a paused download is never reported";
}

// A transfer held back by its speed limit waits for the limit, not for the server; the empty
// count starts again once the hold is over.
TEST_F(SpeedometerTest, TimeHeldByTheLimitIsNoStall) {
    meter.startRecording();
    for (int i = 0; i < 40; ++i) {
        // The hold is noted anew before every flush; the 16 flushes further down, without it, are
        // enough for a report.
        meter.noteHeldByLimit();
        flushAfter(1.0);
    }
    EXPECT_TRUE(delegate.reports.empty());
    EXPECT_EQ(meter.totalZeroByteTime(), 0.0);
    for (int i = 0; i < 16; ++i)
        flushAfter(1.0);
    EXPECT_EQ(delegate.reports.size(), 1u) << "without a hold, empty intervals count again";
}

TEST_F(SpeedometerTest, StopRecordingEmptiesTheHistoryAtOnce) {
    meter.startRecording();
    flushAfter(1.0, 5000);
    EXPECT_EQ(meter.bytesPerSecond(), 5000);
    meter.stopRecording();
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    meter.startRecording();
    flushAfter(1.0, 3000);
    // Had the 5000 from before the stop been kept, the mean would be 4000.
    EXPECT_EQ(meter.bytesPerSecond(), 3000);
}
