/*
 * Pins the queue window's state rule in two lookups: one takes a state with the counts of pending,
 * active and failed downloads and may give a transition, the other takes a state and may give the
 * label and on flag of its control. Both give an empty result where there is no move or no
 * control, so the tests check for emptiness as well as for values.
 */
#include "window/QueueWindowStateRule.h"

#include "common/States.h"

#include <gtest/gtest.h>

namespace plovik {
namespace {

TEST(QueueWindowStateRule, TransitionTable) {
    struct Case {
        int from;
        int pending, active, failed;
        int to; // -1: stays
        bool finished;
    };
    // A running queue goes idle and reports its downloads finished when all three counts are zero;
    // a single failed download keeps it running. A pending queue left with failures alone goes
    // idle without that report.
    const Case cases[] = {
        {QW_IDLE, 0, 0, 0, -1, false},
        {QW_IDLE, 1, 0, 0, QW_PENDING, false},
        {QW_IDLE, 0, 2, 1, -1, false},
        {QW_PENDING, 1, 0, 0, -1, false},
        {QW_PENDING, 0, 1, 0, -1, false},
        {QW_PENDING, 0, 0, 3, QW_IDLE, false},
        {QW_PAUSED, 0, 1, 0, -1, false},
        {QW_PAUSED, 0, 0, 0, QW_IDLE, false},
        {QW_RUNNING, 0, 0, 0, QW_IDLE, true},
        {QW_RUNNING, 0, 0, 1, -1, false},
        {QW_RUNNING, 1, 0, 0, -1, false},
        {QW_RUNNING, 0, 1, 0, -1, false},
        {7, 0, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        const auto transition = QueueWindowStateRule::transition(c.from, {c.pending, c.active, c.failed});
        if (c.to < 0) {
            EXPECT_FALSE(transition) << c.from << " " << c.pending << c.active << c.failed;
            continue;
        }
        // Must stop the test here, because the next lines dereference the optional.
        ASSERT_TRUE(transition) << c.from << " " << c.pending << c.active << c.failed;
        EXPECT_EQ(transition->next, c.to);
        EXPECT_EQ(transition->allDownloadsFinished, c.finished);
    }
}

TEST(QueueWindowStateRule, ControlLabels) {
    EXPECT_EQ(QueueWindowStateRule::control(QW_IDLE)->label, "Start");
    EXPECT_FALSE(QueueWindowStateRule::control(QW_IDLE)->on);
    EXPECT_EQ(QueueWindowStateRule::control(QW_RUNNING)->label, "Pause");
    EXPECT_TRUE(QueueWindowStateRule::control(QW_RUNNING)->on);
    EXPECT_EQ(QueueWindowStateRule::control(QW_PAUSED)->label, "Resume");
    EXPECT_FALSE(QueueWindowStateRule::control(QW_PAUSED)->on);
    EXPECT_FALSE(QueueWindowStateRule::control(QW_PENDING));
    EXPECT_FALSE(QueueWindowStateRule::control(12));
}

} // namespace
} // namespace plovik
