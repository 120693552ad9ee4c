// The scheduler's retry and start rules with fake records and a clock the test sets: no server.
#include "common/Clock.h"
#include "common/ErrorDomains.h"
#include "credentials/AuthenticationManager.h"
#include "engine/RemoteFile.h"
#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueScheduler.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRemoteFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace plovik;
using test::FakeRemoteFile;

namespace {

class SchedulerPolicyTest : public testing::Test {
protected:
    void SetUp() override { scheduler = PKQueueScheduler::create(list, 0, nullptr, nullptr, auth, pool); }

    // A listed record that failed at failedAt (state as given afterwards).
    std::shared_ptr<FakeRemoteFile>
    failedRecord(const QDateTime& failedAt, int stateAfter = RF_FAILED,
                 const Error& failure = Error(ErrorDomain::curlEasy(), 7,
                                              QStringLiteral("Couldn't connect to server"))) {
        const auto record = FakeRemoteFile::create();
        EXPECT_TRUE(list.addRemoteFile(record));
        now = failedAt;
        record->failWithError(failure);
        if (stateAfter != RF_FAILED)
            record->setCurrentState(static_cast<RemoteFileState>(stateAfter));
        return record;
    }

    // Two records; the first stays in its readying until release(), at the latest when this
    // ends, so that a failed assertion still lets the held readying end, and the process with it.
    struct FirstHeldInReadying {
        std::shared_ptr<FakeRemoteFile> first = FakeRemoteFile::create();
        std::shared_ptr<FakeRemoteFile> second = FakeRemoteFile::create();
        std::promise<void> releasing;
        std::shared_future<void> released = releasing.get_future().share();
        void release() {
            if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                releasing.set_value();
        }
        ~FirstHeldInReadying() { release(); }
    };

    static std::unique_ptr<FirstHeldInReadying> firstHeldInReadying() {
        auto held = std::make_unique<FirstHeldInReadying>();
        held->first->duringPreparation = [released = held->released] { released.wait(); };
        held->first->setURL(QUrl(QStringLiteral("http://example.invalid/first")));
        held->second->setURL(QUrl(QStringLiteral("http://example.invalid/second")));
        return held;
    }

    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    Clock::Override clock{[this] { return now; }};
    test::TempDir folder;
    RemoteFilesArrayController list;
    UserDefaults defaults{folder.file(QStringLiteral("settings.conf"))};
    AuthenticationManager auth{std::make_shared<MemoryKeychain>(), defaults};
    DownloadThreadPool pool;
    std::shared_ptr<PKQueueScheduler> scheduler;
};

TEST_F(SchedulerPolicyTest, AFailedDownloadIsRetriedOnceItsDelayHasPassed) {
    const struct {
        const char* what;
        qint64 afterMs;
        int stateAfterFailure;
        bool retried;
    } cases[] = {
        {"at once", 0, RF_FAILED, false},
        {"a millisecond early", PKQueueScheduler::retryDelayMilliseconds - 1, RF_FAILED, false},
        {"when due", PKQueueScheduler::retryDelayMilliseconds, RF_FAILED, true},
        {"long after", 10 * PKQueueScheduler::retryDelayMilliseconds, RF_FAILED, true},
        {"succeeded after all", 10 * PKQueueScheduler::retryDelayMilliseconds, RF_SUCCEEDED, false},
        {"stopped by the user", 10 * PKQueueScheduler::retryDelayMilliseconds, RF_STOPPED, false},
    };
    for (const auto& c : cases) {
        const QDateTime failedAt = now;
        const auto record = failedRecord(failedAt, c.stateAfterFailure);
        record->setAttemptNumber(3);
        now = failedAt.addMSecs(c.afterMs);
        scheduler->invokeAutorunPass();

        const RemoteFilePtr listed = list.content().back();
        EXPECT_EQ(listed != record, c.retried) << c.what;
        if (c.retried) {
            EXPECT_EQ(listed->attemptNumber(), 3u) << c.what << ": the copy keeps the attempts";
        }
        list.removeRemoteFile(listed);
    }
}

TEST_F(SchedulerPolicyTest, OnlyAFailureThatAnotherAttemptCouldMendIsRetried) {
    const struct {
        const char* what;
        Error failure;
        bool retried;
    } cases[] = {
        {"refused connection", Error(ErrorDomain::curlEasy(), 7), true},
        {"missing file", Error(ErrorDomain::curlHttp(), 404), true},
        {"refused login", Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication),
         true},
        {"web page", Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage), true},
        {"full disk", Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::WriteFailed), true},
        {"list error of code 0", Error(ErrorDomain::plovik(), 0), true},
        {"unreadable progress file",
         Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable), false},
        {"bundle of another file",
         Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileMismatch), false},
        {"other digest", Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ChecksumMismatch), false},
        {"malformed address", Error(ErrorDomain::curlEasy(), 3), false},
        {"scheme without a transfer", Error(ErrorDomain::curlEasy(), 1), false},
    };
    for (const auto& c : cases) {
        const auto record = failedRecord(now, RF_FAILED, c.failure);
        now = now.addMSecs(10 * PKQueueScheduler::retryDelayMilliseconds);
        scheduler->invokeAutorunPass();

        const RemoteFilePtr listed = list.content().back();
        EXPECT_EQ(listed != record, c.retried) << c.what;
        list.removeRemoteFile(listed);
    }
}

TEST_F(SchedulerPolicyTest, TheDueTimeIsFixedAtTheFirstPassThatSeesTheFailure) {
    const QDateTime failedAt = now;
    const auto record = failedRecord(failedAt);
    now = failedAt.addMSecs(1);
    scheduler->invokeAutorunPass();
    EXPECT_EQ(record->nextScheduledRun(), failedAt.addMSecs(PKQueueScheduler::retryDelayMilliseconds));
    // A clock that stepped back does not move the due time: the retry still comes when it said.
    now = failedAt.addMSecs(-60'000);
    scheduler->invokeAutorunPass();
    now = failedAt.addMSecs(PKQueueScheduler::retryDelayMilliseconds);
    scheduler->invokeAutorunPass();
    EXPECT_NE(list.content().back(), record);
}

} // namespace

// Readying runs several downloads at once, but what starts first is what a single readying worker
// would have made ready first: the list's order.
TEST_F(SchedulerPolicyTest, ADownloadReadiedBesideAnEarlierOneStartsOnlyAfterIt) {
    const auto held = firstHeldInReadying();
    const auto first = held->first;
    const auto second = held->second;
    ASSERT_TRUE(list.addRemoteFile(first));
    ASSERT_TRUE(list.addRemoteFile(second));
    scheduler->setTargetConcurrency(1);
    scheduler->invokeMaintenancePass();
    // The first is held in its readying (its worker may reach it after the second's is done);
    // with room for one readying only, the second waits in the queue behind it.
    ASSERT_TRUE(
        test::spinUntil([&] { return first->currentState() == RF_READYING; }, std::chrono::seconds(10)));
    if (PKQueueScheduler::readyingWidth > 1)
        ASSERT_TRUE(
            test::spinUntil([&] { return second->currentState() == RF_READY; }, std::chrono::seconds(10)));
    else
        test::spinFor(std::chrono::milliseconds(200));
    const int secondWhileFirstReadies = second->currentState();

    scheduler->invokeAutorunPass();
    EXPECT_EQ(second->currentState(), secondWhileFirstReadies) << "not before the first, still being readied";
    EXPECT_EQ(first->currentState(), RF_READYING);

    held->release();
    ASSERT_TRUE(
        test::spinUntil([&] { return !scheduler->isInReadyingQueue(first); }, std::chrono::seconds(10)));
    scheduler->invokeAutorunPass();
    EXPECT_TRUE(test::spinUntil([&] { return first->transfers.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(second->transfers.load(), 0);
    EXPECT_TRUE(test::spinUntil([&] { return pool.activeCount() == 0 && !scheduler->hasReadyingJobs(); },
                                std::chrono::seconds(10)));
}

// Ready downloads waiting behind an earlier one still being readied count against the readying
// bound while each holds a connection (its probe's answer); held in memory they hold none, and the
// next ones are readied meanwhile, up to a bound of their own.
TEST_F(SchedulerPolicyTest, DownloadsReadiedIntoMemoryDoNotHoldBackTheNextReadyings) {
    const struct {
        const char* what;
        bool inMemory;
        std::size_t readied;
    } cases[] = {
        {"each holding a connection", false, PKQueueScheduler::readyingWidth - 1},
        {"held in memory", true, PKQueueScheduler::readyingWidth + PKQueueScheduler::heldInMemoryAhead - 1},
    };
    for (const auto& c : cases) {
        while (!list.content().empty())
            list.removeRemoteFile(list.content().front());
        const auto held = firstHeldInReadying();
        ASSERT_TRUE(list.addRemoteFile(held->first));
        std::vector<std::shared_ptr<FakeRemoteFile>> later;
        for (int i = 0; i < 30; ++i) {
            const auto record = FakeRemoteFile::create();
            record->setURL(QUrl(QStringLiteral("http://example.invalid/later-%1").arg(i)));
            record->heldInMemory = c.inMemory;
            ASSERT_TRUE(list.addRemoteFile(record));
            later.push_back(record);
        }
        const auto readied = [&] {
            return static_cast<std::size_t>(std::count_if(later.begin(), later.end(), [](const auto& record) {
                return record->currentState() == RF_READY;
            }));
        };
        // Each pass readies what the bounds let it; the later records' readyings end at once.
        const auto passUntil = [&](std::size_t count, std::chrono::milliseconds time) {
            test::spinUntil(
                [&] {
                    scheduler->invokeMaintenancePass();
                    return readied() > count;
                },
                time);
        };
        passUntil(c.readied - 1, std::chrono::seconds(10));
        passUntil(c.readied, std::chrono::milliseconds(300));
        EXPECT_EQ(held->first->currentState(), RF_READYING) << c.what;
        EXPECT_EQ(readied(), c.readied) << c.what;
        EXPECT_EQ(later[c.readied]->currentState(), RF_INIT) << c.what << ": the next in list order waits";

        held->release();
        ASSERT_TRUE(test::spinUntil([&] { return !scheduler->hasReadyingJobs(); })) << c.what;
    }
}

// A ready download held back for an earlier one still being readied starts as soon as that
// readying ends: the scheduler asks for the pass then, with no state change or tick to wait for.
TEST_F(SchedulerPolicyTest, TheEndOfAReadyingAsksForThePassThatStartsWhatWaitedForIt) {
    if (PKQueueScheduler::readyingWidth < 2)
        GTEST_SKIP() << "one readying at a time holds nothing back";
    const auto held = firstHeldInReadying();
    const auto first = held->first;
    const auto second = held->second;
    ASSERT_TRUE(list.addRemoteFile(first));
    ASSERT_TRUE(list.addRemoteFile(second));
    scheduler->setTargetConcurrency(2);
    scheduler->setWhenHeldBackReadyingEnds([this] { scheduler->invokeAutorunPass(); });
    scheduler->invokeMaintenancePass();
    ASSERT_TRUE(test::spinUntil(
        [&] { return first->currentState() == RF_READYING && second->currentState() == RF_READY; },
        std::chrono::seconds(10)));
    scheduler->invokeAutorunPass();
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(second->transfers.load(), 0) << "held back while the first is being readied";

    held->release();
    EXPECT_TRUE(test::spinUntil([&] { return first->transfers.load() == 1 && second->transfers.load() == 1; },
                                std::chrono::seconds(10)));
    EXPECT_TRUE(test::spinUntil([&] { return pool.activeCount() == 0 && !scheduler->hasReadyingJobs(); },
                                std::chrono::seconds(10)));
}

// A readying job ends with one step on the main thread, which turns its record RF_READY and takes
// it out of the readying queue together: its worker goes on to the next job without waiting for
// that step, and no pass finds a record out of the queue that is not ready yet.
TEST_F(SchedulerPolicyTest, AReadyingJobEndsOnTheMainThreadWithoutHoldingItsWorker) {
    // More than the workers, all queued at once: the paused set's readying is not counted ahead.
    const std::size_t count = PKQueueScheduler::readyingWidth + 2;
    const auto prepared = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<std::shared_ptr<FakeRemoteFile>> records;
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = FakeRemoteFile::create();
        record->setURL(QUrl(QStringLiteral("http://example.invalid/%1").arg(i)));
        record->duringPreparation = [prepared] { ++*prepared; };
        ASSERT_TRUE(list.addRemoteFile(record));
        scheduler->addToPausedSet(record);
        records.push_back(record);
    }
    scheduler->invokeMaintenancePass();
    EXPECT_TRUE(test::holdUntil([&] { return prepared->load() == count; }))
        << "a worker waited for the main thread";
    for (const auto& record : records) {
        EXPECT_EQ(record->currentState(), RF_READYING);
        EXPECT_TRUE(scheduler->isInReadyingQueue(record));
    }

    bool readyingOutOfTheQueue = false;
    EXPECT_TRUE(test::spinUntil([&] {
        for (const auto& record : records)
            readyingOutOfTheQueue |=
                record->currentState() == RF_READYING && !scheduler->isInReadyingQueue(record);
        return !scheduler->hasReadyingJobs();
    }));
    EXPECT_FALSE(readyingOutOfTheQueue);
    for (const auto& record : records)
        EXPECT_EQ(record->currentState(), RF_READY);
}

// A stop that comes after the readying's work and before its step on the main thread is kept: the
// step neither makes the record ready nor leaves it in the readying queue.
TEST_F(SchedulerPolicyTest, AStopBeforeTheReadyingsStepOnTheMainThreadIsKept) {
    const auto record = FakeRemoteFile::create();
    const auto prepared = std::make_shared<std::atomic<bool>>(false);
    record->duringPreparation = [prepared] { *prepared = true; };
    ASSERT_TRUE(list.addRemoteFile(record));
    scheduler->invokeMaintenancePass();
    ASSERT_TRUE(test::holdUntil([&] { return prepared->load(); }));
    EXPECT_TRUE(record->stop());

    EXPECT_TRUE(test::spinUntil([&] { return !scheduler->hasReadyingJobs(); }));
    EXPECT_EQ(record->currentState(), RF_STOPPED);
    EXPECT_FALSE(scheduler->isInReadyingQueue(record));
    scheduler->setTargetConcurrency(1);
    scheduler->invokeAutorunPass();
    EXPECT_EQ(record->transfers.load(), 0);
}

// A transfer's thread hands the end of its download to the main thread and leaves: a stop that
// comes before that step has run still delivers it, so that nothing is left running.
TEST_F(SchedulerPolicyTest, AStopDeliversTheEndOfATransferThatEndedBeforeIt) {
    const auto record = FakeRemoteFile::create();
    ASSERT_TRUE(list.addRemoteFile(record));
    record->setCurrentState(RF_READY);
    scheduler->setTargetConcurrency(1);
    scheduler->invokeAutorunPass();
    ASSERT_EQ(record->currentState(), RF_RUNNING);
    ASSERT_TRUE(test::holdUntil([&] { return pool.activeCount() == 0; }));

    EXPECT_TRUE(scheduler->stop());
    EXPECT_EQ(record->currentState(), RF_SUCCEEDED);
    EXPECT_EQ(record->transfers.load(), 1);
}

// A stop waits for the pool's work asleep, not turning the event loop without pause: a work that
// ends after the main thread's last event wakes it, long before the stop's time is up.
TEST_F(SchedulerPolicyTest, AStopSleepsUntilThePoolsLastWorkEnds) {
    using namespace std::chrono_literals;
    pool.start([] { std::this_thread::sleep_for(300ms); });
    const auto threadCpu = [] {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
    };
    const auto cpuBefore = threadCpu();
    const auto before = std::chrono::steady_clock::now();

    EXPECT_TRUE(scheduler->stop(60s));
    EXPECT_EQ(pool.activeCount(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    EXPECT_LT(threadCpu() - cpuBefore, 100ms);
}
