/*
 * Checks that a saved queue's lock, found through the settings path, has one holder at a time even
 * within one process, and that the refused side can read the holder's process id.
 */
#include "window/SavedQueueLock.h"

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace plovik {
namespace {

TEST(SavedQueueLockTest, OneOwnerAtATimeAndTheOtherLearnsWho) {
    test::TempDir dir;
    const QString settings = dir.file(QStringLiteral("config/plovik.conf"));
    auto first = std::make_unique<SavedQueueLock>(settings);
    ASSERT_TRUE(first->tryLock());
    SavedQueueLock second(settings);
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(second.ownerProcess(), QCoreApplication::applicationPid());
    first.reset(); // released with its owner
    EXPECT_TRUE(second.tryLock());
}

} // namespace
} // namespace plovik
