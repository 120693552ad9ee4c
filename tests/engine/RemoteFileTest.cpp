/*
 * Drives a remote file record through its states using a fake whose preparation and transfer
 * errors are chosen by each test and whose event list shows which hooks ran. Blocking calls go to
 * a worker or a pool thread, while state changes belong to the main thread, so a test has to spin
 * the main loop before it sees a transfer end. Further tests cover progress figures, file names,
 * the batching of signals from other threads and the speed timer that runs with a transfer.
 */
#include "engine/RemoteFile.h"

#include "common/ErrorDomains.h"
#include "common/MainThread.h"
#include "common/MainThreadObject.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRemoteFile.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace plovik;
using test::FakeRemoteFile;

namespace {

// An ordinary failure, with none of the special treatment that FinalFileExists gets during
// preparation.
Error someError() {
    return Error(ErrorDomain::curlEasy(), 7, QStringLiteral("Couldn't connect to server"));
}

} // namespace

TEST(RemoteFile, StartsInInitWithControlAndNoSpeedTimerBeforeItRuns) {
    auto record = FakeRemoteFile::create();
    EXPECT_EQ(record->currentState(), RF_INIT);
    EXPECT_TRUE(record->supportsControl());
    EXPECT_FALSE(record->hasSpeedometerTimer());
    // A record without a URL still has an identity to show. Once a URL is set, its encoded form is
    // used, so %20 stays as it is.
    EXPECT_EQ(record->identity(), QStringLiteral("unknown"));
    record->setURL(QUrl(QStringLiteral("http://example.com/a%20b.zip")));
    EXPECT_EQ(record->identity(), QStringLiteral("http://example.com/a%20b.zip"));
}

TEST(RemoteFile, MakeReadyRefusesEveryStateButInitAndFailed) {
    for (RemoteFileState state : {RF_READY, RF_RUNNING, RF_PAUSED, RF_STOPPED, RF_SUCCEEDED}) {
        auto record = FakeRemoteFile::create();
        // Puts the record straight into the state, without the steps that normally lead there.
        record->setCurrentState(state);
        Error error;
        EXPECT_FALSE(test::makeReady(record, &error)) << state;
        EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::IllegalState)) << state;
        EXPECT_EQ(error.description(), QStringLiteral("Illegal state."));
        EXPECT_EQ(record->currentState(), state);
        // A refusal reaches the caller through the error argument alone; the record keeps its
        // state and gains no error of its own.
        EXPECT_TRUE(record->error().isNull()) << "failWithError is not called";
    }
}

TEST(RemoteFile, MakeReadyFromFailedClearsTheErrorButKeepsItsDate) {
    auto record = FakeRemoteFile::create();
    record->failWithError(someError());
    // Read before the retry, to show below that clearing the error leaves the date of the failure
    // in place.
    const QDateTime failedAt = record->errorDate();
    ASSERT_TRUE(failedAt.isValid());
    // Attached after the failure, so it counts only the two changes of the retry. Argument 0 of
    // the signal is the new state.
    QSignalSpy states(record.get(), &RemoteFile::currentStateChanged);
    EXPECT_TRUE(test::makeReady(record));
    EXPECT_EQ(record->currentState(), RF_READY);
    EXPECT_TRUE(record->error().isNull());
    EXPECT_EQ(record->errorDate(), failedAt);
    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[0][0].toInt(), RF_READYING);
    EXPECT_EQ(states[1][0].toInt(), RF_READY);
}

TEST(RemoteFile, FinalFileExistsPassesThroughFailedIntoSucceeded) {
    auto record = FakeRemoteFile::create();
    // A file that is already there ends the preparation as an error, but the record counts as
    // finished.
    record->preparationError = Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists);
    Error error;
    EXPECT_TRUE(test::makeReady(record, &error));
    // The caller sees plain success, while the record keeps FinalFileExists as the reason it
    // finished without a transfer. Code that reads the record's error must therefore look at the
    // state too.
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(record->currentState(), RF_SUCCEEDED);
    EXPECT_TRUE(record->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists));
    // The order matters: the failure hook runs first and the success hook has the last word.
    EXPECT_EQ(record->events, (std::vector<std::string>{"fail", "success"}));
}

TEST(RemoteFile, FailedPreparationHandsOutTheErrorAndStaysFailed) {
    auto record = FakeRemoteFile::create();
    record->preparationError = someError();
    Error error;
    EXPECT_FALSE(test::makeReady(record, &error));
    EXPECT_EQ(error, someError());
    EXPECT_EQ(record->currentState(), RF_FAILED);
}

TEST(RemoteFile, AStopDuringPreparationIsKept) {
    auto record = FakeRemoteFile::create();
    // The stop arrives while the preparation is still under way, so the end of the preparation
    // must not overwrite it with RF_READY. The record is captured by reference, since a shared
    // pointer stored inside the record itself would keep it alive.
    record->duringPreparation = [&] { record->stop(); };
    // True here means only that the preparation did not fail; a caller has to check the state
    // before downloading.
    EXPECT_TRUE(test::makeReady(record));
    EXPECT_EQ(record->currentState(), RF_STOPPED);
}

TEST(RemoteFile, DownloadOnlyFromReady) {
    auto record = FakeRemoteFile::create();
    QSignalSpy states(record.get(), &RemoteFile::currentStateChanged);
    // The record is still in RF_INIT. The refusal changes no state and stores no error, which sets
    // it apart from a failed transfer, where both change.
    EXPECT_FALSE(test::download(record));
    EXPECT_EQ(states.size(), 0);
    EXPECT_TRUE(record->error().isNull());
}

TEST(RemoteFile, DownloadSucceedsOrFailsByTheErrorAlone) {
    auto good = FakeRemoteFile::create();
    ASSERT_TRUE(test::makeReady(good));
    EXPECT_TRUE(test::download(good));
    EXPECT_EQ(good->currentState(), RF_SUCCEEDED);
    // The event list has nothing for the preparation, only for the start and the end of the
    // transfer.
    EXPECT_EQ(good->events, (std::vector<std::string>{"start", "success"}));

    auto bad = FakeRemoteFile::create();
    bad->transferError = someError();
    ASSERT_TRUE(test::makeReady(bad));
    EXPECT_FALSE(test::download(bad));
    EXPECT_EQ(bad->currentState(), RF_FAILED);
    EXPECT_EQ(bad->error(), someError());
}

TEST(RemoteFile, HooksFollowTheTransitions) {
    // The hook depends on the old state as well as the new one: entering RF_RUNNING from RF_READY
    // gives start, but from RF_PAUSED it gives resume. Reaching RF_READY adds no event.
    auto record = FakeRemoteFile::create();
    record->setCurrentState(RF_READY);
    record->setCurrentState(RF_RUNNING);
    EXPECT_TRUE(record->speedometer().shouldRecord());
    EXPECT_TRUE(record->pause());
    // The meter stops recording during a pause.
    EXPECT_FALSE(record->speedometer().shouldRecord());
    EXPECT_FALSE(record->pause());
    EXPECT_TRUE(record->resume());
    EXPECT_FALSE(record->resume());
    EXPECT_TRUE(record->stop());
    EXPECT_FALSE(record->stop());
    EXPECT_FALSE(record->hasSpeedometerTimer());
    // Of the six calls above the three repeated ones are refused, and they leave no trace in the
    // list.
    EXPECT_EQ(record->events, (std::vector<std::string>{"start", "pause", "resume", "stop"}));
}

TEST(RemoteFile, SettingTheSameStateAnnouncesNothing) {
    auto record = FakeRemoteFile::create();
    record->setCurrentState(RF_READY);
    // Both spies are attached once the record is ready, so the first change is not counted.
    QSignalSpy before(record.get(), &RemoteFile::currentStateAboutToChange);
    QSignalSpy after(record.get(), &RemoteFile::currentStateChanged);
    record->setCurrentState(RF_READY);
    EXPECT_EQ(before.size(), 0);
    EXPECT_EQ(after.size(), 0);
    record->setCurrentState(RF_RUNNING);
    EXPECT_EQ(before.size(), 1);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0][0].toInt(), RF_RUNNING);
    // Argument 1 is the state that was left, so a listener can tell a start from a resume.
    EXPECT_EQ(after[0][1].toInt(), RF_READY);
}

TEST(RemoteFile, StopOnSucceededAndSecondFailures) {
    auto record = FakeRemoteFile::create();
    record->setCurrentState(RF_SUCCEEDED);
    // Success is not final for stop, although a record that is already stopped refuses it.
    EXPECT_TRUE(record->stop());
    EXPECT_EQ(record->currentState(), RF_STOPPED);
    // A failure that arrives after a stop is dropped whole: neither the state nor the error
    // changes. Otherwise a transfer reporting late could turn a stopped record into a failed one.
    record->failWithError(someError());
    EXPECT_EQ(record->currentState(), RF_STOPPED);
    EXPECT_TRUE(record->error().isNull());

    auto failed = FakeRemoteFile::create();
    failed->failWithError(someError());
    failed->failWithError(Error(ErrorDomain::plovik(), 100));
    EXPECT_EQ(failed->error(), someError()) << "the first failure stays";
}

TEST(RemoteFile, StallFailsTheRecordWithCode100) {
    auto record = FakeRemoteFile::create();
    record->setCurrentState(RF_READY);
    record->setCurrentState(RF_RUNNING);
    // Calls the meter's timeout handler directly with 15.5 seconds, so the test need not wait for
    // a real stall.
    record->speedometerDetectedTimeout(record->speedometer(), 15.5);
    EXPECT_EQ(record->currentState(), RF_FAILED);
    EXPECT_TRUE(record->error().is(ErrorDomain::plovik(), PlovikErrorCode::StalledDownload));
    EXPECT_EQ(record->error().description(),
              QStringLiteral("No bytes sent in awhile, failing so we can restart..."));
}

TEST(RemoteFile, ProgressFigures) {
    auto record = FakeRemoteFile::create();
    // -1 marks progress that cannot be computed, here because no size is known.
    EXPECT_EQ(record->percentComplete(), -1.0);
    record->setFileSize(1000);
    record->setTotalBytesDownloaded(250);
    EXPECT_DOUBLE_EQ(record->percentComplete(), 25.0);
    // 1000 - 250 leaves 750 bytes, and at one byte a second that is 750 seconds.
    EXPECT_DOUBLE_EQ(record->secondsRemaining(), 750.0) << "a speed of 0 divides by 1";
    // With the size back at 0 the percentage could not be computed, yet a succeeded record must
    // read 100.
    record->setFileSize(0);
    record->setCurrentState(RF_SUCCEEDED);
    EXPECT_EQ(record->percentComplete(), 100.0);
    EXPECT_EQ(record->activeFile(), record->finalFilePath());
}

TEST(RemoteFile, FileNames) {
    struct Case {
        QString suggested;
        QString fileName;
    };
    // Long names are cut to 244 characters, leading dots are stripped, and characters that file
    // systems or shells treat specially become one underscore each, so x:y/z turns into x_y_z.
    const std::vector<Case> cases = {
        {QString(300, QLatin1Char('a')), QString(244, QLatin1Char('a'))},
        {QStringLiteral("...hidden"), QStringLiteral("hidden")},
        {QStringLiteral("x:y/z"), QStringLiteral("x_y_z")},
        {QStringLiteral("a\\b?c%d*e|f\"g<h>i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
        // Nothing but dots would name the folder itself.
        {QStringLiteral("...."), QStringLiteral("UnknownName")},
    };
    auto record = FakeRemoteFile::create();
    for (const Case& c : cases) {
        record->setSuggestedFileName(c.suggested);
        EXPECT_EQ(record->fileName(), c.fileName) << c.suggested.toStdString();
    }
    // A name that was never suggested gives a different fallback from one that has nothing left
    // after cleaning.
    record->setSuggestedFileName(QString());
    EXPECT_EQ(record->fileName(), QStringLiteral("Error"));
}

TEST(RemoteFile, RenamedNameKeepsTheExtension) {
    struct Case {
        QString fileName;
        QString renamed;
        QString display;
    };
    // The extension of the original file is added only when the new name lacks it: tool becomes
    // tool.dmg, while tool.dmg does not become tool.dmg.dmg.
    const std::vector<Case> cases = {
        {QStringLiteral("setup.dmg"), QStringLiteral("tool"), QStringLiteral("tool.dmg")},
        {QStringLiteral("setup.dmg"), QStringLiteral("tool.dmg"), QStringLiteral("tool.dmg")},
        {QStringLiteral("README"), QStringLiteral("notes.txt"), QStringLiteral("notes.txt.")},
    };
    auto record = FakeRemoteFile::create();
    QSignalSpy displayChanges(record.get(), &RemoteFile::displayNameChanged);
    for (const Case& c : cases) {
        record->setSuggestedFileName(c.fileName);
        EXPECT_EQ(record->displayName(), c.fileName);
        record->setRenamedName(c.renamed);
        EXPECT_EQ(record->displayName(), c.display);
        // Clearing the rename brings back the original name, which the next round checks before it
        // renames again.
        record->setRenamedName(QString());
    }
    // Three rounds each set and clear a rename, which makes six changes; a new suggested name may
    // add more.
    EXPECT_GE(displayChanges.size(), 6);
}

TEST(RemoteFile, ResumeOrStartStartsAReadyRecordOnThePoolAndResumesAPausedOne) {
    DownloadThreadPool pool;
    auto ready = FakeRemoteFile::create();
    ready->setCurrentState(RF_READY);
    EXPECT_TRUE(ready->resumeOrStart(pool));
    // Running from the moment it was handed over, so a second pass before its thread begins
    // cannot start it again.
    EXPECT_EQ(ready->currentState(), RF_RUNNING);
    EXPECT_FALSE(ready->resumeOrStart(pool));
    // Spins the main loop, because the last step into RF_SUCCEEDED is taken on the main thread.
    EXPECT_TRUE(test::spinUntil([&] { return ready->currentState() == RF_SUCCEEDED; }));
    pool.waitForAll();
    // One transfer shows that the second call queued nothing. The counter is read with load
    // because a pool thread writes it.
    EXPECT_EQ(ready->transfers.load(), 1);
    EXPECT_EQ(ready->events, (std::vector<std::string>{"start", "success"}));

    auto paused = FakeRemoteFile::create();
    paused->setCurrentState(RF_READY);
    paused->setCurrentState(RF_RUNNING);
    // This record was never given to the pool, so only its return to RF_RUNNING can be checked
    // here.
    paused->setCurrentState(RF_PAUSED);
    EXPECT_TRUE(paused->resumeOrStart(pool));
    EXPECT_EQ(paused->currentState(), RF_RUNNING);

    auto idle = FakeRemoteFile::create();
    // A record that was never prepared is neither resumed nor started, and it is not prepared on
    // the way.
    EXPECT_FALSE(idle->resumeOrStart(pool));
    EXPECT_EQ(idle->currentState(), RF_INIT);
}

// The transfer's thread is free for the next download as soon as the transfer has ended; the
// record is reported finished only when the main thread takes that step.
TEST(RemoteFile, ATransferThreadHandsItsEndToTheMainThreadWithoutWaitingForIt) {
    DownloadThreadPool pool;
    auto record = FakeRemoteFile::create();
    record->setCurrentState(RF_READY);
    ASSERT_TRUE(record->resumeOrStart(pool));
    // This wait must not run the main loop, or the record could already have finished when
    // RF_RUNNING is checked below.
    EXPECT_TRUE(test::holdUntil([&] { return pool.activeCount() == 0; })) << "the thread waited for this one";
    EXPECT_EQ(record->transfers.load(), 1);
    // The bytes are done but the state still says running, so an idle pool does not mean that its
    // records have finished.
    EXPECT_EQ(record->currentState(), RF_RUNNING);
    EXPECT_TRUE(test::spinUntil([&] { return record->currentState() == RF_SUCCEEDED; }));
    EXPECT_EQ(record->events, (std::vector<std::string>{"start", "success"}));
    pool.waitForAll();
}

// Another thread's announcements wait for the main thread together: each signal comes once, after
// its last change, and an announcement after a batch was taken comes in a batch of its own.
TEST(RemoteFile, AnnouncementsFromAnotherThreadComeOnceEachAfterTheirChanges) {
    auto record = FakeRemoteFile::create();
    std::vector<qint64> sizesSeen;
    // Stores the size as it reads when the signal arrives, not when it was set, which shows
    // whether the announcement came after the last change.
    QObject::connect(record.get(), &RemoteFile::fileSizeChanged,
                     [&] { sizesSeen.push_back(record->fileSize()); });
    QSignalSpy names(record.get(), &RemoteFile::fileNameChanged);
    QSignalSpy multipart(record.get(), &RemoteFile::supportsMultipartDownloadsChanged);
    // Joined before the main loop spins, so all four changes are made before any announcement can
    // be delivered.
    std::thread([&] {
        record->setFileSize(10);
        record->setSuggestedFileName(QStringLiteral("a.bin"));
        record->setFileSize(20);
        record->setSupportsMultipartDownloads(true);
    }).join();
    test::spinFor(std::chrono::milliseconds(20));
    // The size was set to 10 and then 20, but the listener hears of it once and sees only 20.
    EXPECT_EQ(sizesSeen, (std::vector<qint64>{20}));
    EXPECT_EQ(names.size(), 1);
    EXPECT_EQ(multipart.size(), 1);

    std::thread([&] { record->setFileSize(30); }).join();
    EXPECT_TRUE(test::spinUntil([&] { return sizesSeen.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(sizesSeen.back(), 30);
    // The second batch carries the size alone; the name announced earlier is not repeated.
    EXPECT_EQ(names.size(), 1);
}

TEST(RemoteFile, RecordMadeOffTheMainThreadTicksThereWhileItRuns) {
    std::shared_ptr<FakeRemoteFile> record;
    std::thread maker([&] { record = FakeRemoteFile::create(); });
    maker.join();
    // A Qt timer needs the event loop of the thread its object belongs to, and the maker thread
    // has ended by now.
    EXPECT_EQ(record->thread(), QCoreApplication::instance()->thread());
    record->setCurrentState(RF_READY);
    record->setCurrentState(RF_RUNNING);
    EXPECT_TRUE(record->hasSpeedometerTimer());
    // No transfer runs here, so the bytes are reported to the meter by hand. The speed stays 0
    // until the timer's next tick works it out.
    record->speedometer().noteBytesReceived(100000);
    QSignalSpy speed(record.get(), &RemoteFile::bytesPerSecondChanged);
    EXPECT_TRUE(test::spinUntil([&] { return record->bytesPerSecond() > 0; }, std::chrono::seconds(3)))
        << "the speed timer flushed the meter";
    ASSERT_GE(speed.size(), 1);

    // Paused, it shows no speed at once, without waiting for a tick that no longer comes.
    const qsizetype announced = speed.size();
    // The count was taken just before, so the check below demands exactly one signal for the drop
    // to 0.
    record->setCurrentState(RF_PAUSED);
    EXPECT_EQ(record->bytesPerSecond(), 0);
    EXPECT_EQ(speed.size(), announced + 1);
    record->setCurrentState(RF_RUNNING);
    record->speedometer().noteBytesReceived(100000);
    EXPECT_TRUE(test::spinUntil([&] { return record->bytesPerSecond() > 0; }, std::chrono::seconds(3)))
        << "the timer ticks again after a resume";
}

TEST(RemoteFileDeathTest, AStateChangeOffTheMainThreadStopsTheProgram) {
    // Without the checks the state change would simply go through, and the expected death would
    // not come.
    if (!mainThreadChecks)
        GTEST_SKIP() << "main-thread checks are built into debug and sanitizer builds only";
    // This style runs the test program anew for the child process instead of going on from a fork,
    // which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto record = FakeRemoteFile::create();
    // Wrapped in a lambda so the thread is started only where the death test calls it.
    const auto offMainThread = [&] { std::thread([&] { record->setCurrentState(RF_READY); }).join(); };
    EXPECT_DEATH(offMainThread(), "setCurrentState must run on the main thread");
    // The change was attempted in the child process, so the record in this one is untouched.
    EXPECT_EQ(record->currentState(), RF_INIT);
}
