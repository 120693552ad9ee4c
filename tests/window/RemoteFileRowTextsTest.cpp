/*
 * Pins the texts and progress bar settings that one download row shows. Most tests fill a plain
 * Facts value, build RemoteFileRowTexts from it with a flag telling whether the scheduler is
 * active, and compare the exact wording; the last one reads the facts from a real record instead.
 * The same failure or recovered session reads differently with the flag on or off, since a retry
 * or start is announced only while the scheduler can carry it out.
 */
#include "window/RemoteFileRowTexts.h"

#include "common/ErrorDomains.h"
#include "common/States.h"
#include "engine/CURLRemoteFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace plovik {
namespace {

using Facts = RemoteFileRowTexts::Facts;

// Leaves the other facts at their defaults, so a test sets just the ones its text depends on.
Facts factsIn(int state) {
    Facts facts;
    facts.state = state;
    facts.displayName = QStringLiteral("file.iso");
    return facts;
}

struct SpeedCase {
    qint64 bytesPerSecond;
    const char* text;
};

TEST(RemoteFileRowTexts, SpeedTextPicksUnitAndPrecision) {
    // The unit changes exactly at each power of 1024, and the decimals with it: six for bytes, two
    // for KB and MB, four for GB. One byte below a megabyte is still counted in KB, where 1048575
    // / 1024 = 1023.999 rounds up to 1024.00.
    const SpeedCase cases[] = {
        {0, "0.000000 B/s"},
        {512, "512.000000 B/s"},
        {1023, "1023.000000 B/s"},
        {1024, "1.00 KB/s"},
        {1536, "1.50 KB/s"},
        {1048575, "1024.00 KB/s"},
        {1048576, "1.00 MB/s"},
        {5 * 1048576 + 524288, "5.50 MB/s"},
        {2LL * 1073741824, "2.0000 GB/s"},
    };
    for (const SpeedCase& c : cases)
        EXPECT_EQ(RemoteFileRowTexts::speedText(c.bytesPerSecond), QString::fromLatin1(c.text))
            << c.bytesPerSecond;
}

struct TimeCase {
    double seconds;
    const char* text;
};

TEST(RemoteFileRowTexts, TimeTextTruncatesAndShowsHoursOnlyWhenThereAreSome) {
    // Seconds are cut, not rounded, so 59.9 gives 00:59. Hours are not folded into days: 3725 s is
    // 1 h 2 min 5 s, and 61 hours stay 61. From 604800 s, which is seven days, the text is empty;
    // one second less still gives 167:59:59.
    const TimeCase cases[] = {
        {0, "00:00 remaining"},
        {59, "00:59 remaining"},
        {59.9, "00:59 remaining"},
        {61, "01:01 remaining"},
        {3725, "01:02:05 remaining"},
        {61 * 3600, "61:00:00 remaining"},
        {604799, "167:59:59 remaining"},
        {604800, ""},
        {1e12, ""},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(RemoteFileRowTexts::timeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(RemoteFileRowTexts, StatusTextFollowsTheState) {
    struct Case {
        int state;
        bool recovered;
        bool schedulerActive;
        const char* text;
    };
    // The scheduler flag changes the wording of a recovered session that is ready: it waits for
    // the scheduler when that is active and asks for a click otherwise. RF_STOPPED has no text of
    // its own and reads like the unknown number 42.
    const Case cases[] = {
        {RF_INIT, false, false, "Initialized"},
        {RF_READYING, false, true, "Retrieving info from server.."},
        {RF_READY, false, true, "Ready. Click 'start' to begin download"},
        {RF_READY, true, true, "Recovered session from previous download. Waiting for scheduler to start."},
        {RF_READY, true, false, "Recovered session from previous download. Click 'start' to resume"},
        {RF_PAUSED, false, false, "Paused"},
        {RF_SUCCEEDED, false, false, "Finished"},
        {RF_STOPPED, false, false, "Unknown State!"},
        {42, false, false, "Unknown State!"},
    };
    for (const Case& c : cases) {
        Facts facts = factsIn(c.state);
        facts.recoveredSession = c.recovered;
        EXPECT_EQ(RemoteFileRowTexts(facts, c.schedulerActive).statusText(), QString::fromLatin1(c.text))
            << c.state;
    }
}

TEST(RemoteFileRowTexts, RunningTextJoinsSpeedAndTimeOrNamesAStreamingFile) {
    Facts facts = factsIn(RF_RUNNING);
    facts.percentComplete = 40;
    facts.bytesPerSecond = 1536;
    facts.secondsRemaining = 59;
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(), "Downloading 1.50 KB/s - 00:59 remaining");

    // A week or more empties the time part, but the separator after the speed stays.
    facts.secondsRemaining = 604800;
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(), "Downloading 1.50 KB/s - ");

    // A negative percentage marks a download of unknown length; the speed and time set above are
    // then ignored.
    facts.percentComplete = -1;
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(),
              "Downloading streaming file. Unknown time remaining (but should be fast).");
}

TEST(RemoteFileRowTexts, FailureTextCountsAttemptsAndTheRetryCountdown) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    Facts facts = factsIn(RF_FAILED);
    facts.error = Error(ErrorDomain::curlEasy(), 7, QStringLiteral("Couldn't connect to server"));

    facts.attemptNumber = 2;
    // 7900 ms shows as 7 whole seconds. Handing the same now to statusText keeps the countdown
    // independent of the clock. The attempt number is that of the failed try, so the announced one
    // is 2 + 1 = 3.
    facts.nextScheduledRun = now.addMSecs(7900);
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(now),
              "Attempt 3 scheduled in 7 seconds. Attempt 2 Failed: Couldn't connect to server");

    // Without a scheduled time the next attempt is still announced, just without its countdown.
    facts.nextScheduledRun = QDateTime();
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(now),
              "Attempt 3 scheduled. Attempt 2 Failed: Couldn't connect to server");

    // A download that failed before any start is on its first attempt, never on attempt 0.
    facts.attemptNumber = 0;
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(now),
              "Attempt 2 scheduled. Attempt 1 Failed: Couldn't connect to server");

    // With the scheduler inactive no next attempt is announced, and the reload hint takes its
    // place.
    facts.attemptNumber = 3;
    EXPECT_EQ(RemoteFileRowTexts(facts, false).statusText(now),
              "Attempt 3 Failed: Couldn't connect to server (Right click and Reload to try again)");

    // A first failure is not numbered when no retry follows. The error's own recovery suggestion
    // replaces the reload hint.
    facts.attemptNumber = 1;
    facts.error.withRecoverySuggestion(QStringLiteral("Check the address."));
    EXPECT_EQ(RemoteFileRowTexts(facts, false).statusText(now),
              "Failed: Couldn't connect to server (Check the address.)");

    // A failure the scheduler does not retry announces no attempt while the queue runs.
    facts.error = Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable,
                        QStringLiteral("Progress file could not be read."));
    // The new Error carries no suggestion, so the reload hint is back although the scheduler is
    // active.
    EXPECT_EQ(RemoteFileRowTexts(facts, true).statusText(now),
              "Failed: Progress file could not be read. (Right click and Reload to try again)");
}

TEST(RemoteFileRowTexts, ProgressBarDeterminacyAndAnimationByState) {
    struct Case {
        int state;
        qint64 fileSize;
        double percent;
        bool indeterminate;
        RemoteFileRowTexts::Animation animation;
    };
    using A = RemoteFileRowTexts::Animation;
    // While running or paused, a negative percentage makes the bar indeterminate. A failed
    // download at 0 percent is indeterminate too, but at 12.5 it keeps its partial bar, without
    // animation. A ready one is determinate even with size 0. An unknown state such as 9 leaves
    // the animation as it was.
    const Case cases[] = {
        {RF_INIT, 100, 0, true, A::Stopped},     {RF_READYING, 100, 0, true, A::Started},
        {RF_READY, 0, 0, false, A::Started},     {RF_SUCCEEDED, 0, 100, false, A::Started},
        {RF_RUNNING, 0, -1, true, A::Started},   {RF_RUNNING, 100, 10, false, A::Started},
        {RF_PAUSED, 0, -1, true, A::Started},    {RF_PAUSED, 100, 10, false, A::Started},
        {RF_FAILED, 100, 0, true, A::Stopped},   {RF_FAILED, 100, 12.5, false, A::Stopped},
        {RF_STOPPED, 100, -1, true, A::Stopped}, {RF_STOPPED, 100, 50, false, A::Stopped},
        {9, 100, 50, true, A::Unchanged},
    };
    for (const Case& c : cases) {
        Facts facts = factsIn(c.state);
        facts.fileSize = c.fileSize;
        facts.percentComplete = c.percent;
        const RemoteFileRowTexts texts(facts, false);
        EXPECT_EQ(texts.isIndeterminate(), c.indeterminate) << c.state << " " << c.percent;
        EXPECT_EQ(texts.progressBarAnimation(), c.animation) << c.state;
    }
}

TEST(RemoteFileRowTexts, ReadsTheFactsOfARealRecord) {
    test::TempDir dir;
    // No transfer is started: the record is failed by hand, so its bar has no progress to show and
    // is expected to be indeterminate.
    auto record = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:1/dir/archive.tar.gz")), 2,
                                         QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    record->setAttemptNumber(4);
    record->failWithError(Error(ErrorDomain::plovik(), 0, QStringLiteral("Gone")));
    const RemoteFileRowTexts texts(*record, false);
    EXPECT_EQ(texts.fileName(), "archive.tar.gz");
    EXPECT_EQ(texts.statusText(), "Attempt 4 Failed: Gone (Right click and Reload to try again)");
    EXPECT_TRUE(texts.isIndeterminate());
}

} // namespace
} // namespace plovik
