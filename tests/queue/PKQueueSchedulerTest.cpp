#include "queue/PKQueueScheduler.h"

#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "credentials/AuthenticationManager.h"
#include "engine/CURLRemoteFile.h"
#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FileDigests.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace plovik;
using namespace std::chrono_literals;

// Single steps of the scheduler's passes, which only the passes call in the program.
class plovik::test::PKQueueSchedulerSteps {
public:
    static void startJobsUntilConcurrency(PKQueueScheduler& scheduler, quint64 target) {
        scheduler.startJobsUntilConcurrency(target);
    }
    static void makeReadyInBackgroundIfNeeded(PKQueueScheduler& scheduler, const RemoteFilePtr& file) {
        scheduler.makeReadyInBackgroundIfNeeded(file);
    }
    static void retryFailedDownloads(PKQueueScheduler& scheduler) { scheduler.retryFailedDownloads(); }
};
using Steps = test::PKQueueSchedulerSteps;

namespace {

// --- user interaction answered by the tests ----------------------------------------------------

class TestDelegate : public PKQueueSchedulerDelegate {
public:
    // The answer for a URL path, and the replacement handed back with CapturedDownload.
    struct Answer {
        quint64 result = PKBrowserEndReason::Closed;
        RemoteFilePtr replacement;
    };

    quint64 openBrowserFor(const RemoteFilePtr& file, RemoteFilePtr* replacement) override {
        std::unique_lock lock(mutex_);
        calledOffMainThread_ = calledOffMainThread_ && !isMainThread();
        opened_.push_back(file->URL().path());
        const Answer answer = answers_[file->URL().path()];
        held_ = file->URL().path() == holdPath_;
        released_.wait(lock, [&] { return !held_; });
        *replacement = answer.replacement;
        return answer.result;
    }
    void presentError(const Error& error) override {
        EXPECT_TRUE(isMainThread());
        std::lock_guard lock(mutex_);
        errors_.push_back(error);
    }

    void answer(const QString& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // The browser for path stays open until release().
    void holdOpen(const QString& path) {
        std::lock_guard lock(mutex_);
        holdPath_ = path;
    }
    bool isHeld() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            holdPath_.clear();
        }
        released_.notify_all();
    }
    std::vector<QString> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<Error> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    bool calledOffMainThread() {
        std::lock_guard lock(mutex_);
        return calledOffMainThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::map<QString, Answer> answers_;
    std::vector<QString> opened_;
    std::vector<Error> errors_;
    QString holdPath_;
    bool held_ = false;
    bool calledOffMainThread_ = true;
};

class TestFolderChooser : public PKFolderChooser {
public:
    void chooseFolder(const QString& message, const QString& title,
                      std::function<void(std::optional<QUrl>)> completion) override {
        EXPECT_TRUE(isMainThread());
        messages.push_back(message);
        titles.push_back(title);
        if (hold) {
            held = std::move(completion);
            return;
        }
        if (beforeAnswer)
            beforeAnswer();
        completion(folder);
    }

    std::optional<QUrl> folder;
    std::function<void()> beforeAnswer;
    bool hold = false; // the question stays open until held is called
    std::function<void(std::optional<QUrl>)> held;
    std::vector<QString> messages;
    std::vector<QString> titles;
};

// Answers each credential prompt with the next scripted answer; Cancel when the script is over.
class ScriptedPromptView : public AuthenticationPromptView {
public:
    struct Answer {
        QString username;
        QString password;
    };

    void makeFirstResponder(AuthenticationPromptField) override {}
    void showPrompt(AuthenticationPromptWindowController& controller) override {
        EXPECT_TRUE(isMainThread());
        services.push_back(controller.service());
        if (hold)
            return; // the prompt stays open until the controller is answered
        if (answers.empty()) {
            controller.modalFinished(AuthenticationPromptButton::Cancel);
            return;
        }
        const Answer next = answers.front();
        answers.pop_front();
        controller.setUsername(next.username);
        controller.setPassword(next.password);
        controller.modalFinished(AuthenticationPromptButton::Ok);
    }
    void stopModalAndOrderOut() override {}

    std::deque<Answer> answers;
    std::vector<QString> services;
    std::atomic<bool> hold{false};
};

// --- log capture -------------------------------------------------------------------------------

std::mutex capturedMutex;
std::vector<std::string> captured;

void captureSink(log::Level, const char*, const char*, int, std::string&& text) {
    std::lock_guard lock(capturedMutex);
    captured.push_back(std::move(text));
}

int capturedCount(const std::string& fragment) {
    std::lock_guard lock(capturedMutex);
    return static_cast<int>(std::count_if(captured.begin(), captured.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

// --- fixture -----------------------------------------------------------------------------------

class PKQueueSchedulerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static test::TempDir configDir;
        if (qEnvironmentVariableIsEmpty("PLOVIK_CONFIG_DIR"))
            qputenv("PLOVIK_CONFIG_DIR", configDir.path().toUtf8());
        // The transfer library's global set-up, on the main thread as at launch: made by the first
        // handle on the readying thread instead, it leaves that thread's OpenSSL state behind.
        CurlEasy::globalInit();
    }

    void SetUp() override {
        ASSERT_TRUE(test::TestServers::available()) << "test servers not found: set PLOVIK_TEST_SERVERS_ENV";
        // Folders must be reachable by other users for the folder-access test.
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
        auth.promptController().setView(promptView);
        scheduler = PKQueueScheduler::create(list, 1, delegate, chooser, auth, pool);
        {
            std::lock_guard lock(capturedMutex);
            captured.clear();
        }
        log::installSink(&captureSink);
    }

    void TearDown() override {
        log::installSink(log::defaultSink());
        delegate->release();
        for (const RemoteFilePtr& file : list.content())
            file->stop();
        for (const RemoteFilePtr& file : extra)
            file->stop();
        // Readying jobs and transfers may be waiting for the main thread: keep it turning until the
        // readying queue has run everything queued so far and every transfer has ended.
        auto readyingDone = std::make_shared<std::atomic<bool>>(false);
        PKQueueScheduler::readyingQueue().afterQueued([readyingDone] { *readyingDone = true; });
        EXPECT_TRUE(test::spinUntil([&] { return readyingDone->load() && pool.activeCount() == 0; }, 30s));
        pool.waitForAll();
        test::spinFor(50ms); // lets the references handed back to the main thread go
    }

    static QString base(const char* key) { return test::TestServers::value(key); }
    // A URL of its own (the query keeps identities apart; the servers ignore it).
    static QUrl unique(const QString& url) {
        return QUrl(url + QStringLiteral("?") + QUuid::createUuid().toString(QUuid::Id128));
    }
    RemoteFilePtr record(const QUrl& url, const QString& directory = {}) {
        return CURLRemoteFile::create(url, 1,
                                      QUrl::fromLocalFile(directory.isEmpty() ? folder.path() : directory));
    }
    RemoteFilePtr listed(const QUrl& url, const QString& directory = {}) {
        RemoteFilePtr file = record(url, directory);
        EXPECT_TRUE(list.addRemoteFile(file));
        return file;
    }
    // A folder of its own for each download of one file name (they would share a bundle).
    QString subfolder(int index) {
        const QString path = folder.file(QString::number(index));
        QDir().mkpath(path);
        return path;
    }
    // The state of a download listed behind one whose readying waits for a question: readied
    // beside it when the readying queue has room for both, else still waiting for its turn.
    int readiedBeside(const RemoteFilePtr& behind) {
        if (PKQueueScheduler::readyingWidth > 1) {
            EXPECT_TRUE(tickUntil([&] { return behind->currentState() == RF_READY; }, false));
        } else {
            tickFor(300ms, false);
            EXPECT_TRUE(scheduler->isInReadyingQueue(behind));
        }
        return behind->currentState();
    }
    // Runs the passes as the queue window's tick does, a few times a second, until done holds.
    bool tickUntil(const std::function<bool()>& done, bool autorun, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (autorun)
                scheduler->invokeAutorunPass();
            scheduler->invokeMaintenancePass();
            test::spinFor(100ms);
        }
        return true;
    }
    void tickFor(std::chrono::milliseconds duration, bool autorun) {
        tickUntil([] { return false; }, autorun, duration);
    }
    static auto inState(const RemoteFilePtr& file, int state) {
        return [file, state] { return file->currentState() == state; };
    }
    static auto allInState(const std::vector<RemoteFilePtr>& files, int state) {
        return [files, state] {
            return std::all_of(files.begin(), files.end(),
                               [state](const RemoteFilePtr& file) { return file->currentState() == state; });
        };
    }

    test::TempDir folder;
    RemoteFilesArrayController list;
    UserDefaults defaults{folder.file(QStringLiteral("settings.conf"))};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    AuthenticationManager auth{keychain, defaults};
    std::shared_ptr<ScriptedPromptView> promptView = std::make_shared<ScriptedPromptView>();
    std::shared_ptr<TestDelegate> delegate = std::make_shared<TestDelegate>();
    std::shared_ptr<TestFolderChooser> chooser = std::make_shared<TestFolderChooser>();
    DownloadThreadPool pool;
    std::shared_ptr<PKQueueScheduler> scheduler;
    std::vector<RemoteFilePtr> extra; // records outside the list, stopped at the end
};

// Long enough at 2 MiB/s to stay running for the whole test.
QString slowFile() {
    return test::TestServers::value("HTTP_BASE") + QStringLiteral("/limited/64MiB.bin");
}

TEST_F(PKQueueSchedulerTest, StartsReadyRecordsInListOrderUpToTheTargetAndALowerTargetPausesNothing) {
    std::vector<RemoteFilePtr> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(listed(unique(slowFile()), subfolder(i)));
    ASSERT_TRUE(tickUntil(allInState(files, RF_READY), false)); // maintenance alone readies, starts nothing

    // A start hands the transfer to its own thread, which enters RF_RUNNING through the main
    // thread: the loop must turn before the state shows, as it does between the window's ticks.
    Steps::startJobsUntilConcurrency(*scheduler, 1);
    ASSERT_TRUE(test::spinUntil(inState(files[0], RF_RUNNING)));

    // Target 2 with one running and three ready: the first ready one in list order starts.
    scheduler->setTargetConcurrency(2);
    ASSERT_TRUE(tickUntil(inState(files[1], RF_RUNNING), true));
    tickFor(300ms, true);
    EXPECT_EQ(files[2]->currentState(), RF_READY);
    EXPECT_EQ(files[3]->currentState(), RF_READY);
    EXPECT_EQ(list.runningJobs(), 2);

    scheduler->setTargetConcurrency(3);
    ASSERT_TRUE(tickUntil(inState(files[2], RF_RUNNING), true));
    EXPECT_EQ(files[3]->currentState(), RF_READY);

    // Lowered to 1 with three running: nothing is paused and nothing more starts.
    scheduler->setTargetConcurrency(1);
    tickFor(1s, true);
    EXPECT_EQ(list.runningJobs(), 3);
    EXPECT_EQ(list.jobsInState(RF_PAUSED), 0);
    EXPECT_EQ(files[3]->currentState(), RF_READY);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(files[i]->attemptNumber(), 1u) << i;
    EXPECT_EQ(files[3]->attemptNumber(), 0u);
}

// Readied far ahead of their starts, downloads would find their probes' answers closed (too many
// held, or held too long) and ask again over a second connection.
TEST_F(PKQueueSchedulerTest, ManyDownloadsOfOneConnectionCostOneConnectionEach) {
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    const QString file = base("HTTP_BASE") + QStringLiteral("/files/1MiB-plus-7.bin?") + tag;
    constexpr int count = 20;
    std::vector<RemoteFilePtr> files;
    for (int i = 0; i < count; ++i)
        files.push_back(listed(QUrl(file + QStringLiteral("-%1").arg(i)), subfolder(i)));
    scheduler->setTargetConcurrency(2);
    ASSERT_TRUE(tickUntil(allInState(files, RF_SUCCEEDED), true, 60s));
    QList<test::LoggedRequest> requests;
    test::spinUntil([&] { return (requests = test::RequestLog::nginx(tag)).size() >= count; }, 2s);
    EXPECT_EQ(requests.size(), count);
    EXPECT_LE(test::connectionCount(requests), count);
}

// A record is readying from the moment its job is queued, before a worker is free for it; stopped
// in between, it stays stopped and its server is never asked.
TEST_F(PKQueueSchedulerTest, ARecordStoppedBeforeItsReadyingJobRunsIsNeverProbed) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<std::size_t> busy{0};
    for (std::size_t i = 0; i < PKQueueScheduler::readyingWidth; ++i)
        PKQueueScheduler::readyingQueue().async([&] {
            ++busy;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        });
    ASSERT_TRUE(test::spinUntil([&] { return busy.load() == PKQueueScheduler::readyingWidth; }));

    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    const RemoteFilePtr file = listed(QUrl(base("HTTP_BASE") + QStringLiteral("/files/100KiB.bin?") + tag));
    Steps::makeReadyInBackgroundIfNeeded(*scheduler, file);
    EXPECT_EQ(file->currentState(), RF_READYING);
    EXPECT_TRUE(scheduler->isInReadyingQueue(file));
    EXPECT_TRUE(file->stop());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(test::spinUntil([&] { return !scheduler->isInReadyingQueue(file); }));
    test::spinFor(200ms);
    EXPECT_EQ(file->currentState(), RF_STOPPED);
    EXPECT_FALSE(file->error()) << file->error().localizedDescription().toStdString();
    EXPECT_TRUE(test::RequestLog::nginx(tag).isEmpty());
}

TEST_F(PKQueueSchedulerTest, RunningSetStartsBeyondTheTargetAndPausedSetKeepsRecordsWaiting) {
    std::vector<RemoteFilePtr> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(listed(unique(slowFile()), subfolder(i)));
    scheduler->addToPausedSet(files[0]);
    ASSERT_TRUE(tickUntil(allInState(files, RF_READY), false));

    // The paused record is passed over: the next one in list order takes the one slot.
    ASSERT_TRUE(tickUntil(inState(files[1], RF_RUNNING), true));
    tickFor(300ms, true);
    EXPECT_EQ(files[0]->currentState(), RF_READY);
    EXPECT_EQ(files[2]->currentState(), RF_READY);

    // Started by hand beyond the target of 1.
    scheduler->addToRunningSet(files[2]);
    scheduler->invokeMaintenancePass();
    ASSERT_TRUE(test::spinUntil(inState(files[2], RF_RUNNING)));
    EXPECT_FALSE(scheduler->isInPausedSet(files[2]));

    // Pausing a running one by hand; the automatic pass does not resume it.
    scheduler->addToPausedSet(files[1]);
    EXPECT_FALSE(scheduler->isInRunningSet(files[1]));
    scheduler->invokeMaintenancePass();
    EXPECT_EQ(files[1]->currentState(), RF_PAUSED);
    tickFor(500ms, true);
    EXPECT_EQ(files[1]->currentState(), RF_PAUSED);
    EXPECT_EQ(files[0]->currentState(), RF_READY);

    // Resumed by hand; a resume counts as an attempt like a start.
    scheduler->addToRunningSet(files[1]);
    scheduler->invokeMaintenancePass();
    EXPECT_EQ(files[1]->currentState(), RF_RUNNING);
    EXPECT_EQ(files[1]->attemptNumber(), 2u);

    // With the sets cleared, two run against a target of 1: nothing is started or paused.
    scheduler->clearSets();
    tickFor(500ms, true);
    EXPECT_EQ(files[0]->currentState(), RF_READY);
    EXPECT_EQ(list.runningJobs(), 2);
    EXPECT_EQ(capturedCount("Scheduler started queued job"), 2);
}

TEST_F(PKQueueSchedulerTest, BrokenDownloadIsRetried11SecondsAfterItsFailureAndCompletesFromItsBundle) {
    // Every response of this path breaks off after 60000 body bytes: the first transfer fails
    // there, and the retry, asking only for the rest, gets it whole.
    const QString name = QStringLiteral("100KiB.bin");
    const QUrl url = unique(base("FAULT_BASE") + QStringLiteral("/drop/60000/") + name);
    const RemoteFilePtr broken = listed(url);

    // Waiting alongside: a download that succeeded with the error that led there (its final
    // file was already complete) is not retried.
    const QString finishedName = QStringLiteral("1MiB-plus-7.bin");
    QFile::copy(base("FILES_DIR") + QStringLiteral("/") + finishedName, folder.file(finishedName));
    const RemoteFilePtr finished =
        listed(unique(base("HTTP_BASE") + QStringLiteral("/files/") + finishedName));

    ASSERT_TRUE(tickUntil(inState(broken, RF_FAILED), true));
    const QDateTime failedAt = broken->errorDate();
    EXPECT_EQ(broken->error().domain(), ErrorDomain::curlEasy());
    EXPECT_EQ(broken->attemptNumber(), 1u);
    ASSERT_TRUE(tickUntil(inState(finished, RF_SUCCEEDED), true));
    EXPECT_FALSE(finished->error().isNull());

    RemoteFilePtr retried;
    ASSERT_TRUE(tickUntil(
        [&] {
            retried = list.content().front();
            return retried != broken;
        },
        true, 15s));
    const qint64 waited = failedAt.msecsTo(QDateTime::currentDateTime());
    EXPECT_GE(waited, 11000);
    EXPECT_LT(waited, 15000); // one wait, not two
    EXPECT_EQ(broken->currentState(), RF_STOPPED);
    EXPECT_EQ(retried->URL(), url);

    ASSERT_TRUE(tickUntil(inState(retried, RF_SUCCEEDED), true));
    EXPECT_TRUE(retried->recoveredSession());
    EXPECT_EQ(retried->attemptNumber(), 2u); // the failed record's one, and its own start
    EXPECT_EQ(test::sha256OfFile(folder.file(name)),
              test::sha256OfFile(base("FILES_DIR") + QStringLiteral("/") + name));
    EXPECT_EQ(list.content().back(), finished); // still the same record: never reloaded

    // The retry asked only for what the bundle was missing.
    const QString path = url.toString(QUrl::FullyEncoded).mid(base("FAULT_BASE").size());
    QStringList ranges;
    for (const test::LoggedRequest& request : test::RequestLog::faultServer(path))
        if (request.path == path)
            ranges << request.range;
    EXPECT_TRUE(ranges.contains(QStringLiteral("bytes=60000-102399"))) << ranges.join(", ").toStdString();
}

TEST_F(PKQueueSchedulerTest, AuthenticationFailurePromptsCachesTheAnswerAndTheDownloadCompletes) {
    const QUrl url = unique(base("HTTP_BASE") + QStringLiteral("/auth/100KiB.bin"));
    promptView->answers.push_back({base("AUTH_USER"), base("AUTH_PASSWORD")});
    const RemoteFilePtr file = listed(url);

    ASSERT_TRUE(tickUntil(inState(file, RF_SUCCEEDED), true));
    EXPECT_EQ(promptView->services, std::vector<QString>{QStringLiteral("http://127.0.0.1")});
    EXPECT_EQ(capturedCount("Encountered kRemoteFileAuthenticationErrorCode"), 1);
    const PKAuthTokenPtr cached = auth.getCachedUsingService(QStringLiteral("http://127.0.0.1"), QString());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->username(), base("AUTH_USER"));
    EXPECT_TRUE(
        keychain->accountsForService(QStringLiteral("http://127.0.0.1")).isEmpty()); // not asked to save
    EXPECT_EQ(test::sha256OfFile(folder.file(QStringLiteral("100KiB.bin"))),
              test::sha256OfFile(base("FILES_DIR") + QStringLiteral("/100KiB.bin")));
}

TEST_F(PKQueueSchedulerTest, CredentialsInTheURLAreUsedAndTheirPasswordNeverLogged) {
    QUrl url = unique(base("HTTP_BASE") + QStringLiteral("/auth/100KiB.bin"));
    url.setUserName(base("AUTH_USER"));
    url.setPassword(base("AUTH_PASSWORD"));
    const RemoteFilePtr file = listed(url);

    ASSERT_TRUE(tickUntil(inState(file, RF_SUCCEEDED), true));
    EXPECT_TRUE(promptView->services.empty());
    EXPECT_GE(capturedCount("Scheduler found file in RF_INIT state"), 1);
    EXPECT_GE(capturedCount(":****@127.0.0.1"), 3); // found, scheduled and set to make ready
    EXPECT_EQ(capturedCount(base("AUTH_PASSWORD").toStdString()), 0);
}

TEST_F(PKQueueSchedulerTest, WrongCredentialsAskAgainAndACancelledPromptLeavesTheRecordFailed) {
    const QUrl url = unique(base("HTTP_BASE") + QStringLiteral("/auth/100KiB.bin"));
    promptView->answers = {{QStringLiteral("nobody"), QStringLiteral("wrong")},
                           {base("AUTH_USER"), QStringLiteral("wrong too")}};
    const RemoteFilePtr file = listed(url);

    ASSERT_TRUE(tickUntil(
        [&] { return promptView->services.size() == 3 && !scheduler->isInReadyingQueue(file); }, false));
    EXPECT_EQ(file->currentState(), RF_FAILED);
    EXPECT_TRUE(file->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication));
    EXPECT_EQ(capturedCount("Encountered kRemoteFileAuthenticationErrorCode"), 3);
    EXPECT_EQ(file->attemptNumber(), 1u) << "a failed readying is the first attempt";
    tickFor(500ms, false);
    EXPECT_EQ(promptView->services.size(), 3u); // not asked again until the retry
    EXPECT_EQ(file->currentState(), RF_FAILED);
}

TEST_F(PKQueueSchedulerTest, HTMLPageGoesToTheBrowserAndEachAnswerDoesWhatItSays) {
    const QString html = base("HTTP_BASE") + QStringLiteral("/html/");
    const RemoteFilePtr closed = listed(QUrl(html + QStringLiteral("closed")));
    const RemoteFilePtr moved = listed(QUrl(html + QStringLiteral("moved")));
    const RemoteFilePtr capturing = listed(QUrl(html + QStringLiteral("captured")));
    const RemoteFilePtr duplicate = listed(QUrl(html + QStringLiteral("duplicate")));
    const RemoteFilePtr last = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/100KiB.bin")));
    const RemoteFilePtr catchOfTheDay = record(unique(base("HTTP_BASE") + QStringLiteral("/files/8MiB.bin")));
    const RemoteFilePtr alreadyListed = record(last->URL());
    extra = {catchOfTheDay, alreadyListed};
    delegate->answer(QStringLiteral("/html/closed"), {PKBrowserEndReason::Closed, nullptr});
    delegate->answer(QStringLiteral("/html/moved"), {PKBrowserEndReason::MovedToFreeWindow, nullptr});
    delegate->answer(QStringLiteral("/html/captured"), {PKBrowserEndReason::CapturedDownload, catchOfTheDay});
    delegate->answer(QStringLiteral("/html/duplicate"),
                     {PKBrowserEndReason::CapturedDownload, alreadyListed});

    // While the first browser is open no other is opened (the pages behind it wait their turn,
    // in the list's order), and a record is queued only once: the sweeps pass over the waiting
    // ones quietly, a second request for one is refused.
    delegate->holdOpen(QStringLiteral("/html/closed"));
    ASSERT_TRUE(tickUntil([&] { return delegate->isHeld(); }, false));
    scheduler->invokeMaintenancePass();
    scheduler->invokeMaintenancePass();
    EXPECT_EQ(delegate->opened(), (std::vector<QString>{"/html/closed"}));
    EXPECT_TRUE(scheduler->isInReadyingQueue(moved));
    EXPECT_EQ(capturedCount("is already scheduled to make ready. We will not add it again."), 0);
    Steps::makeReadyInBackgroundIfNeeded(*scheduler, moved);
    EXPECT_EQ(capturedCount("is already scheduled to make ready. We will not add it again."), 1);
    delegate->release();

    ASSERT_TRUE(tickUntil(inState(last, RF_READY), false));
    ASSERT_TRUE(tickUntil([&] { return delegate->errors().size() == 1; }, false));
    EXPECT_EQ(delegate->opened(),
              (std::vector<QString>{"/html/closed", "/html/moved", "/html/captured", "/html/duplicate"}));
    EXPECT_TRUE(delegate->calledOffMainThread());
    EXPECT_EQ(closed->currentState(), RF_FAILED);
    EXPECT_TRUE(closed->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage));
    EXPECT_EQ(moved->currentState(), RF_STOPPED);
    EXPECT_EQ(duplicate->currentState(), RF_STOPPED);
    EXPECT_TRUE(delegate->errors().front().is(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry));
    // The capture took the place of its page; the page that led to a duplicate is gone.
    EXPECT_EQ(list.content(), (std::vector<RemoteFilePtr>{closed, catchOfTheDay, last}));
    EXPECT_EQ(capturedCount("Browser got us a new remote file"), 2);
}

TEST_F(PKQueueSchedulerTest, UnreachableFolderLeadsToTheFolderChooserAndTheBundleIsMoved) {
    const QString name = QStringLiteral("1MiB-plus-7.bin");
    const QString oldFolder = folder.file(QStringLiteral("old"));
    const QString newFolder = folder.file(QStringLiteral("new"));
    ASSERT_TRUE(QDir().mkpath(oldFolder));
    ASSERT_TRUE(QDir().mkpath(newFolder));
    ::chmod(QFile::encodeName(newFolder).constData(), 0755);

    // A bundle left by an earlier preparation.
    const RemoteFilePtr earlier =
        record(unique(base("HTTP_BASE") + QStringLiteral("/files/") + name), oldFolder);
    extra.push_back(earlier);
    std::atomic<bool> prepared{false};
    std::thread preparation([&] {
        earlier->makeReadyAndBlock(nullptr);
        prepared = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return prepared.load(); }, 20s));
    preparation.join();
    ASSERT_EQ(earlier->currentState(), RF_READY);
    const QString bundleName = name + QStringLiteral(".pkdownload");
    ASSERT_TRUE(QFileInfo::exists(oldFolder + QStringLiteral("/") + bundleName));
    earlier->stop();

    const RemoteFilePtr file = CURLRemoteFile::createWithBundleFile(
        QUrl::fromLocalFile(oldFolder + QStringLiteral("/") + bundleName));
    ASSERT_EQ(file->currentState(), RF_INIT);
    ASSERT_TRUE(list.addRemoteFile(file));

    // The folder can no longer be read. Root may read anything, so the check is made as another
    // user: the real user id is what the reachability test (access) goes by.
    ::chmod(QFile::encodeName(oldFolder).constData(), 0300);
    const uid_t realUser = getuid();
    if (geteuid() == 0) {
        ASSERT_EQ(setreuid(65534, 0), 0);
    }
    chooser->beforeAnswer = [&] {
        if (geteuid() == 0) {
            EXPECT_EQ(setreuid(realUser, 0), 0);
        }
    };
    chooser->folder = QUrl::fromLocalFile(newFolder);

    ASSERT_TRUE(tickUntil(inState(file, RF_SUCCEEDED), true));
    if (getuid() != realUser)
        setreuid(realUser, 0);
    EXPECT_EQ(chooser->messages,
              std::vector<QString>{
                  QStringLiteral("This file 1MiB-plus-7.bin has been moved out of a directory Plovik knows. "
                                 "Please reselect a download folder.")});
    EXPECT_EQ(chooser->titles, std::vector<QString>{QStringLiteral("Save to..")});
    EXPECT_FALSE(QFileInfo::exists(oldFolder + QStringLiteral("/") + bundleName));
    EXPECT_EQ(test::sha256OfFile(newFolder + QStringLiteral("/") + name),
              test::sha256OfFile(base("FILES_DIR") + QStringLiteral("/") + name));
    EXPECT_TRUE(delegate->errors().empty());
}

TEST_F(PKQueueSchedulerTest, CancelledFolderChooserLeavesTheRecordFailedAndAFailedMoveIsPresented) {
    const QString gone = folder.file(QStringLiteral("gone"));
    const RemoteFilePtr cancelled =
        listed(unique(base("HTTP_BASE") + QStringLiteral("/files/100KiB.bin")), gone);
    ASSERT_TRUE(tickUntil(
        [&] { return chooser->messages.size() == 1 && !scheduler->isInReadyingQueue(cancelled); }, false));
    EXPECT_EQ(cancelled->currentState(), RF_FAILED);
    EXPECT_TRUE(cancelled->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::NoAccessToBasePath));
    EXPECT_TRUE(delegate->errors().empty());

    // A folder is chosen, but there is no bundle to move: the move's error reaches the user.
    chooser->folder = QUrl::fromLocalFile(folder.path());
    const RemoteFilePtr unmovable =
        listed(unique(base("HTTP_BASE") + QStringLiteral("/files/8MiB.bin")), gone);
    ASSERT_TRUE(tickUntil([&] { return delegate->errors().size() == 1; }, false));
    EXPECT_EQ(delegate->errors().front().domain(), ErrorDomain::posix());
    EXPECT_EQ(delegate->errors().front().code(), ENOENT);
    EXPECT_EQ(unmovable->currentState(), RF_FAILED);
    EXPECT_EQ(chooser->messages.size(), 2u);
}

TEST_F(PKQueueSchedulerTest, AnOpenFolderQuestionHoldsBackNoOtherReadyingAndAStopEndsIt) {
    chooser->hold = true;
    const RemoteFilePtr lost = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/100KiB.bin")),
                                      folder.file(QStringLiteral("gone")));
    const RemoteFilePtr behind = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/8MiB.bin")));
    ASSERT_TRUE(tickUntil([&] { return static_cast<bool>(chooser->held); }, false));
    // With room for more than one readying, the next download is readied beside the waiting
    // question; whether it was or not, it does not start before it.
    const int behindWhileAsking = readiedBeside(behind);
    scheduler->setTargetConcurrency(1);
    scheduler->invokeAutorunPass();
    EXPECT_EQ(behind->currentState(), behindWhileAsking);

    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(scheduler->stop());
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_FALSE(scheduler->isInReadyingQueue(lost));

    // A late answer and later passes change nothing.
    std::exchange(chooser->held, nullptr)(QUrl::fromLocalFile(folder.path()));
    tickFor(200ms, true);
    EXPECT_EQ(behind->currentState(), behindWhileAsking);
    EXPECT_EQ(lost->currentState(), RF_FAILED);
}

TEST_F(PKQueueSchedulerTest, StopEndsAnOpenCredentialQuestionAndALateAnswerChangesNothing) {
    promptView->hold = true;
    const RemoteFilePtr refused = listed(unique(base("HTTP_BASE") + QStringLiteral("/auth/100KiB.bin")));
    const RemoteFilePtr behind = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/8MiB.bin")));
    ASSERT_TRUE(tickUntil([&] { return promptView->services.size() == 1; }, false));
    const int behindWhileAsking = readiedBeside(behind);
    EXPECT_TRUE(scheduler->isInReadyingQueue(refused)) << "the readying waits for the answer";

    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(scheduler->stop());
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_FALSE(scheduler->isInReadyingQueue(refused));

    // The prompt is still open; its late answer is kept for the run but readies nothing.
    auth.promptController().setUsername(base("AUTH_USER"));
    auth.promptController().setPassword(base("AUTH_PASSWORD"));
    auth.promptController().modalFinished(AuthenticationPromptButton::Ok);
    tickFor(200ms, true);
    EXPECT_EQ(refused->currentState(), RF_FAILED);
    EXPECT_EQ(behind->currentState(), behindWhileAsking);
    EXPECT_EQ(promptView->services.size(), 1u);
}

TEST_F(PKQueueSchedulerTest, RetryReloadsDueFailuresOnlyAndCarriesTheAttemptCount) {
    const Error failure(ErrorDomain::curlEasy(), 7, QStringLiteral("Couldn't connect"));
    const RemoteFilePtr due = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/a")));
    const RemoteFilePtr waiting = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/b")));
    const RemoteFilePtr succeeded = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/c")));
    const RemoteFilePtr clean = listed(unique(base("HTTP_BASE") + QStringLiteral("/files/d")));
    for (const RemoteFilePtr& file : {due, waiting, succeeded})
        file->failWithError(failure);
    due->setAttemptNumber(5);
    due->setNextScheduledRun(QDateTime::currentDateTime().addSecs(-1));
    succeeded->setNextScheduledRun(QDateTime::currentDateTime().addSecs(-1));
    succeeded->setCurrentState(RF_SUCCEEDED);

    Steps::retryFailedDownloads(*scheduler);
    const std::vector<RemoteFilePtr> after = list.content();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_NE(after[0], due);
    EXPECT_EQ(after[0]->URL(), due->URL());
    EXPECT_EQ(after[0]->attemptNumber(), 5u);
    EXPECT_EQ(after[0]->currentState(), RF_INIT);
    EXPECT_EQ(after[1], waiting);
    const qint64 wakeIn = QDateTime::currentDateTime().msecsTo(waiting->nextScheduledRun());
    EXPECT_GT(wakeIn, 10000); // the error date plus 11 s
    EXPECT_LE(wakeIn, 11000);
    EXPECT_EQ(after[2], succeeded);
    EXPECT_EQ(after[3], clean);
    EXPECT_EQ(capturedCount("Scheduler will retry. This is attempt 6"), 1);
}

TEST_F(PKQueueSchedulerTest, ABundleWhoseProgressFileCannotBeReadIsNotReloaded) {
    const QString bundle = folder.file(QStringLiteral("unreadable.bin.pkdownload"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    QFile progress(bundle + QStringLiteral("/progress"));
    ASSERT_TRUE(progress.open(QIODevice::WriteOnly));
    progress.write("not a property list");
    progress.close();
    QFile data(bundle + QStringLiteral("/data"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.close();

    const RemoteFilePtr unreadable = CURLRemoteFile::createWithBundleFile(QUrl::fromLocalFile(bundle));
    ASSERT_TRUE(list.addRemoteFile(unreadable));
    ASSERT_EQ(unreadable->currentState(), RF_FAILED);
    EXPECT_TRUE(
        unreadable->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable));
    ASSERT_TRUE(unreadable->errorDate().isValid());
    unreadable->setNextScheduledRun(QDateTime::currentDateTime().addSecs(-1));

    Steps::retryFailedDownloads(*scheduler);
    EXPECT_EQ(list.content(), std::vector<RemoteFilePtr>{unreadable});
    EXPECT_EQ(capturedCount("Scheduler will retry"), 0);
}

TEST_F(PKQueueSchedulerTest, ARecordWhoseFailureIsStillBeingHandledIsNotRetriedAndItsCaptureTakesItsPlace) {
    const RemoteFilePtr page = listed(QUrl(base("HTTP_BASE") + QStringLiteral("/html/held")));
    const RemoteFilePtr caught = record(unique(base("HTTP_BASE") + QStringLiteral("/files/100KiB.bin")));
    extra = {caught};
    delegate->answer(QStringLiteral("/html/held"), {PKBrowserEndReason::CapturedDownload, caught});
    delegate->holdOpen(QStringLiteral("/html/held"));
    ASSERT_TRUE(tickUntil([&] { return delegate->isHeld(); }, false));
    ASSERT_EQ(page->currentState(), RF_FAILED);

    // Long past its retry time while the browser stays open: passes leave it alone.
    page->setNextScheduledRun(QDateTime::currentDateTime().addSecs(-30));
    tickFor(300ms, true);
    EXPECT_EQ(list.content(), std::vector<RemoteFilePtr>{page});
    EXPECT_EQ(capturedCount("Scheduler will retry"), 0);

    delegate->release();
    ASSERT_TRUE(tickUntil([&] { return list.content().front() == caught; }, false));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(delegate->opened(), std::vector<QString>{"/html/held"});
}

} // namespace
