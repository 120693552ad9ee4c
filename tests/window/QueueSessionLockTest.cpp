#include "window/QueueSessionLock.h"

#include "tests/support/TempDir.h"

#include <QFileInfo>
#include <QLockFile>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plovik {
namespace {

// 0 when a child process could take the lock file, 1 when it was refused. The child goes to the
// file itself: a forked copy of this process would share the parent's hold.
int lockFromAnotherProcess(const QString& settingsFile) {
    const QString lockFile = QFileInfo(settingsFile).absolutePath() + QStringLiteral("/saved-queue.lock");
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(lockFile);
        lock.setStaleLockTime(0);
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Start-up takes the lock and the queue window takes it over: another process must find it held
// the whole time, and free once both are gone.
TEST(QueueSessionLockTest, HandedOverWithinTheProcessWithoutBeingFreeInBetween) {
    test::TempDir dir;
    const QString settings = dir.file(QStringLiteral("plovik.conf"));
    auto startup = std::make_unique<QueueSessionLock>(settings);
    ASSERT_TRUE(startup->tryLock());
    EXPECT_EQ(lockFromAnotherProcess(settings), 1);

    QueueSessionLock window(settings);
    EXPECT_TRUE(window.tryLock());
    startup.reset();
    EXPECT_TRUE(window.isLocked());
    EXPECT_EQ(lockFromAnotherProcess(settings), 1) << "the window's share keeps it held";
    EXPECT_EQ(window.ownerProcess(), ::getpid());
}

TEST(QueueSessionLockTest, FreeAgainOnceEveryHolderIsGone) {
    test::TempDir dir;
    const QString settings = dir.file(QStringLiteral("plovik.conf"));
    {
        QueueSessionLock first(settings);
        QueueSessionLock second(settings);
        ASSERT_TRUE(first.tryLock());
        ASSERT_TRUE(second.tryLock());
    }
    EXPECT_EQ(lockFromAnotherProcess(settings), 0);
    QueueSessionLock again(settings);
    EXPECT_TRUE(again.tryLock());
}

} // namespace
} // namespace plovik
