// The scheduler's retry rule with fake records and a clock the test sets: no server, no waiting.
#include "common/Clock.h"
#include "common/ErrorDomains.h"
#include "credentials/AuthenticationManager.h"
#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueScheduler.h"
#include "tests/support/FakeRemoteFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plovik;
using test::FakeRemoteFile;

namespace {

class SchedulerPolicyTest : public testing::Test {
protected:
    void SetUp() override { scheduler = PKQueueScheduler::create(list, 0, nullptr, nullptr, auth, pool); }

    // A listed record that failed at failedAt (state as given afterwards).
    std::shared_ptr<FakeRemoteFile> failedRecord(const QDateTime& failedAt, int stateAfter = RF_FAILED) {
        const auto record = FakeRemoteFile::create();
        EXPECT_TRUE(list.addRemoteFile(record));
        now = failedAt;
        record->failWithError(
            Error(ErrorDomain::curlEasy(), 7, QStringLiteral("Couldn't connect to server")));
        if (stateAfter != RF_FAILED)
            record->setCurrentState(static_cast<RemoteFileState>(stateAfter));
        return record;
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
