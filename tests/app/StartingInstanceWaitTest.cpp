#include "app/startup/StartingInstanceWait.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"
#include "window/QueueSessionLock.h"

#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plovik {
namespace {

using Outcome = StartingInstanceWait::Outcome;

// The lock's holder is a child process; the first instance's socket is this test's. The waiting
// instance runs on a thread of its own, as its calls block.
class StartingInstanceWaitTest : public ::testing::Test {
protected:
    ~StartingInstanceWaitTest() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
    }

    // A forked copy of this program takes the lock file (going to the file itself: it would share
    // this process's hold otherwise) and keeps it for holdMs, then ends.
    pid_t holdLockInChild(int holdMs) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        holder_ = ::fork();
        if (holder_ == 0) {
            QLockFile lock(lockFile);
            lock.setStaleLockTime(0);
            const char taken = lock.tryLock(0) ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            ::usleep(static_cast<useconds_t>(holdMs) * 1000);
            ::_exit(0);
        }
        ::close(ready[1]);
        char taken = 0;
        EXPECT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(taken, 'y');
        return holder_;
    }

    std::future<Outcome> waitFromAnotherInstance(const LaunchRequest& request) {
        return std::async(std::launch::async, [this, request] {
            InstanceChannel second(socketPath);
            QueueSessionLock lock(settingsFile);
            return StartingInstanceWait::handOver(
                second, lock, request, [this](qint64 holder) { noticedHolder = holder; }, 300);
        });
    }

    // Turns the event loop until the waiting instance is done; a holder that ended is reaped
    // meanwhile, as the shell that started it would.
    Outcome resultOf(std::future<Outcome>& waiting) {
        while (waiting.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (holder_ > 0 && ::waitpid(holder_, nullptr, WNOHANG) == holder_)
                holder_ = -1;
            QTest::qWait(10);
        }
        return waiting.get();
    }

    test::TempDir dir;
    const QString settingsFile = dir.file(QStringLiteral("plovik.conf"));
    const QString lockFile = dir.file(QStringLiteral("saved-queue.lock"));
    const QString socketPath = dir.file(QStringLiteral("instance"));
    std::atomic<qint64> noticedHolder{0};
    pid_t holder_ = -1;
};

// A first instance that takes long to listen (longer than the second waited before) still gets
// the request, and the user is told what the second one waits for.
TEST_F(StartingInstanceWaitTest, AHolderThatListensLateIsHandedTheRequest) {
    const pid_t holder = holdLockInChild(120'000);
    const LaunchRequest request{{QStringLiteral("https://host/a.iso")}, dir.path()};
    std::future<Outcome> waiting = waitFromAnotherInstance(request);

    QTest::qWait(6'000);
    InstanceChannel first(socketPath);
    std::vector<QStringList> received;
    QObject::connect(&first, &InstanceChannel::requestReceived,
                     [&](const LaunchRequest& taken) { received.push_back(taken.arguments); });
    ASSERT_TRUE(first.listen());
    EXPECT_EQ(resultOf(waiting), Outcome::HandedOver);
    EXPECT_EQ(received, std::vector<QStringList>{request.arguments});
    EXPECT_EQ(noticedHolder.load(), holder);
}

TEST_F(StartingInstanceWaitTest, TheLockOfAHolderThatEndsIsTakenAndAnotherProgramsIsNotWaitedFor) {
    holdLockInChild(500);
    std::future<Outcome> waiting = waitFromAnotherInstance({{}, dir.path()});
    EXPECT_EQ(resultOf(waiting), Outcome::LockTaken);

    // A live process of another program (as plovik-cli queue is) in the lock file.
    holder_ = ::fork();
    if (holder_ == 0) {
        ::execlp("sleep", "sleep", "120", nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(test::spinUntil([this] { return StartingInstanceWait::runsThisProgram(holder_) == false; },
                                std::chrono::seconds(10))); // it runs sleep now
    QFile lock(lockFile);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(holder_) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    ASSERT_EQ(StartingInstanceWait::runsThisProgram(::getpid()), true);

    noticedHolder = 0;
    waiting = waitFromAnotherInstance({{}, dir.path()});
    EXPECT_EQ(resultOf(waiting), Outcome::HeldByAnotherProgram);
    EXPECT_EQ(noticedHolder.load(), 0) << "refused at once, not after a wait";
}

} // namespace
} // namespace plovik
