#include "window/QueueWindowController.h"

#include "common/ErrorDomains.h"
#include "common/States.h"
#include "credentials/AuthenticationManager.h"
#include "engine/CURLRemoteFile.h"
#include "engine/CurlEasy.h"
#include "engine/ProgressFile.h"
#include "platform/ApplicationDefaults.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueScheduler.h"
#include "queue/RemoteFilesArrayController.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"
#include "window/AddSheetModel.h"
#include "window/AutomaticTermination.h"
#include "window/PKUserInput.h"
#include "window/QueueSessionArchive.h"
#include "window/QueueWindowView.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace plovik {
namespace {

// libcurl's global set-up on the main thread, as the front ends do at launch, before any
// readying job makes a handle on its own thread.
const bool curlReady = [] {
    CurlEasy::globalInit();
    return true;
}();

class FakeView : public QueueWindowView {
public:
    bool isWindowVisible() const override { return visible; }
    void setCanHide(bool can) override { canHide = can; }
    void setStartStopControl(const QString& text, bool isOn) override {
        label = text;
        on = isOn;
    }
    void presentError(const Error& error) override { errors.append(error); }
    int runAlert(const QString& message, const QString&, const QStringList&) override {
        alerts.append(message);
        return alertAnswer;
    }
    std::vector<qsizetype> targetRows() const override { return rows; }
    void updateTransferStatus() override {}
    void deliverNotification(const QString& title, const QString& text) override {
        notifications.append(title + QStringLiteral(" / ") + text);
    }
    void revealFiles(const QList<QUrl>& files) override { revealed = files; }
    QList<QUrl> chooseBundleFiles() override { return {}; }
    void showAddSheet(AddSheetModel&) override { ++sheetsShown; }
    quint64 openBrowserFor(const RemoteFilePtr&, RemoteFilePtr*) override { return 0; }

    bool visible = false;
    bool canHide = true;
    QString label;
    bool on = false;
    QList<Error> errors;
    QStringList alerts;
    int alertAnswer = 1;
    std::vector<qsizetype> rows;
    QStringList notifications;
    QList<QUrl> revealed;
    int sheetsShown = 0;
};

class QueueWindowControllerTest : public ::testing::Test {
protected:
    QueueWindowControllerTest()
        : defaults(dir.file(QStringLiteral("settings.conf"))),
          auth(std::make_shared<MemoryKeychain>(), defaults) {
        ApplicationDefaults::registerIn(defaults);
        defaults.setObject(SettingsKey::defaultDirectory(), dir.path());
    }

    // Readying started by a pass uses the credential store of this fixture: let it end first,
    // with the controller gone so that no pass queues more of it meanwhile.
    ~QueueWindowControllerTest() override {
        controller.reset();
        auto drained = std::make_shared<std::atomic<bool>>(false);
        PKQueueScheduler::readyingQueue().async([drained] { drained->store(true); });
        test::spinUntil([&] { return drained->load(); }, std::chrono::seconds(30));
    }

    void load(bool persists = false, PKUserInput* userInput = nullptr) {
        QueueWindowController::Services services;
        services.defaults = &defaults;
        services.termination = &termination;
        services.auth = &auth;
        services.pool = &pool;
        services.persistsSession = persists;
        services.userInput = userInput;
        controller = std::make_unique<QueueWindowController>(list, view, std::move(services));
        controller->windowDidLoad();
        // The tests run the passes themselves.
        controller->oneSecondTick()->stop();
        controller->tenSecondTick()->stop();
    }

    RemoteFilePtr record(const QString& name, RemoteFileState state = RF_INIT) {
        auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/") + name), 1,
                                           QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
        file->setCurrentState(state);
        return file;
    }

    // A bundle on disk with a readable progress file, as a download leaves it.
    QUrl bundleFor(const QString& name) {
        const QString path = dir.file(name + QStringLiteral(".pkdownload"));
        QDir().mkpath(path);
        ProgressFile progress;
        progress.URL = QUrl(QStringLiteral("http://127.0.0.1:9/") + name);
        progress.fileSize = 1000;
        progress.easyHandles = {CurlEasy::decoded(progress.URL, 0, 1000, 250)};
        QFile file(path + QStringLiteral("/progress"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(progress.encode());
        QFile data(path + QStringLiteral("/data"));
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(path);
    }

    test::TempDir dir;
    UserDefaults defaults;
    AuthenticationManager auth;
    DownloadThreadPool pool;
    AutomaticTermination termination;
    RemoteFilesArrayController list;
    FakeView view;
    std::unique_ptr<QueueWindowController> controller;
};

TEST_F(QueueWindowControllerTest, WindowStateFollowsTheListAndOneFailureKeepsItRunning) {
    load();
    EXPECT_EQ(controller->currentState(), QW_IDLE);

    const RemoteFilePtr first = record(QStringLiteral("a.bin"));
    const RemoteFilePtr second = record(QStringLiteral("b.bin"));
    list.addRemoteFiles({first, second});
    EXPECT_EQ(controller->currentState(), QW_PENDING);
    EXPECT_EQ(view.label, QString()); // pending leaves the control as it was

    controller->toggleAutorun();
    EXPECT_EQ(controller->currentState(), QW_RUNNING);
    EXPECT_EQ(view.label, "Pause");
    EXPECT_TRUE(view.on);
    EXPECT_TRUE(controller->schedulerIsActive());

    first->setCurrentState(RF_SUCCEEDED);
    second->failWithError(Error(ErrorDomain::curlEasy(), 7, QStringLiteral("Couldn't connect")));
    EXPECT_EQ(controller->currentState(), QW_RUNNING);
    EXPECT_TRUE(view.notifications.isEmpty());

    second->setCurrentState(RF_SUCCEEDED);
    EXPECT_EQ(controller->currentState(), QW_IDLE);
    EXPECT_EQ(view.label, "Start");
    EXPECT_FALSE(view.on);
    EXPECT_EQ(view.notifications.join(QLatin1Char('|')).toStdString(),
              "All Downloads Finished / Plovik downloaded 2 files.");
}

TEST_F(QueueWindowControllerTest, RemovingTheLastFailureFinishesTheRunOnce) {
    load();
    const RemoteFilePtr failed = record(QStringLiteral("f.bin"));
    list.addRemoteFiles({failed});
    controller->setCurrentState(QW_RUNNING);
    failed->failWithError(Error(ErrorDomain::curlEasy(), 7, QStringLiteral("Couldn't connect")));
    EXPECT_EQ(controller->currentState(), QW_RUNNING);
    list.removeRemoteFile(failed);
    EXPECT_EQ(controller->currentState(), QW_IDLE);
    EXPECT_EQ(view.notifications.size(), 1);
}

TEST_F(QueueWindowControllerTest, StartPauseControlPausesEverythingAndForgetsSinglePicks) {
    load();
    const RemoteFilePtr paused = record(QStringLiteral("p.bin"), RF_PAUSED);
    const RemoteFilePtr running = record(QStringLiteral("r.bin"), RF_PAUSED);
    list.addRemoteFiles({paused, running});
    controller->setCurrentState(QW_RUNNING);

    controller->toggleAutorun();
    EXPECT_EQ(controller->currentState(), QW_PAUSED);
    EXPECT_EQ(view.label, "Resume");
    EXPECT_TRUE(controller->scheduler()->isInPausedSet(paused));
    EXPECT_TRUE(controller->scheduler()->isInPausedSet(running));

    controller->toggleAutorun();
    EXPECT_EQ(controller->currentState(), QW_RUNNING);
    EXPECT_FALSE(controller->scheduler()->isInPausedSet(paused));
    EXPECT_FALSE(controller->scheduler()->isInRunningSet(paused));
}

TEST_F(QueueWindowControllerTest, PausingTheLastActiveDownloadTurnsTheControlIntoResume) {
    load();
    const RemoteFilePtr only = record(QStringLiteral("only.bin"), RF_PAUSED);
    list.addRemoteFiles({only});
    controller->setCurrentState(QW_RUNNING);
    view.rows = {0};
    controller->pauseSelectedDownloads();
    EXPECT_TRUE(controller->scheduler()->isInPausedSet(only));
    EXPECT_EQ(controller->currentState(), QW_PAUSED);
    EXPECT_EQ(view.label, "Resume");
}

TEST_F(QueueWindowControllerTest, ConcurrencyBelowOneRunsOneDownload) {
    load();
    for (const int stored : {0, -4, 1, 3}) {
        defaults.setObject(SettingsKey::defaultConcurrency(), stored);
        EXPECT_EQ(controller->concurrency(), std::max(stored, 1)) << stored;
    }
}

TEST_F(QueueWindowControllerTest, AutomaticTerminationNeedsEverythingSucceededAHiddenWindowAndTheSetting) {
    load();
    const QString reason = AutomaticTerminationMixinWindowController::reason();
    EXPECT_EQ(termination.disableCount(reason), 1); // disabled when the window loads
    defaults.setObject(SettingsKey::autoQuitWhenTransfersComplete(), true);

    controller->updateAutomaticTerminationStatus(); // an empty list counts as all succeeded
    EXPECT_TRUE(controller->canBeAutomaticallyTerminated());
    EXPECT_TRUE(termination.isAllowed());
    controller->updateAutomaticTerminationStatus();
    EXPECT_EQ(termination.enableCalls(), 1);

    const RemoteFilePtr failed = record(QStringLiteral("f.bin"), RF_FAILED);
    list.addRemoteFiles({failed});
    controller->updateAutomaticTerminationStatus();
    EXPECT_FALSE(termination.isAllowed());

    view.visible = true;
    failed->setCurrentState(RF_SUCCEEDED); // the change itself runs the rule
    EXPECT_FALSE(termination.isAllowed());
    controller->windowDidBecomeMain();
    EXPECT_FALSE(termination.isAllowed());

    view.visible = false;
    defaults.setObject(SettingsKey::autoQuitWhenTransfersComplete(), false);
    controller->windowWillClose();
    EXPECT_FALSE(termination.isAllowed());
    defaults.setObject(SettingsKey::autoQuitWhenTransfersComplete(), true);
    controller->everyOneSecond();
    EXPECT_TRUE(termination.isAllowed());
    EXPECT_EQ(termination.enableCalls(), 2);
    EXPECT_EQ(termination.disableCalls(), 2);
}

TEST_F(QueueWindowControllerTest, WindowCannotHideWhileTheTaskbarEntryIsBeingHidden) {
    load();
    NotificationCenter::shared().post(DockHidingMixinWindowController::willHideDockIconNotification());
    EXPECT_FALSE(view.canHide);
    NotificationCenter::shared().post(DockHidingMixinWindowController::didHideDockIconNotification());
    EXPECT_TRUE(view.canHide);
}

TEST_F(QueueWindowControllerTest, SkippedSheetAddsDownloadsWithTheSettingsAndAutoStartRunsThem) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::defaultThreading(), 3);
    load();
    controller->addDownloadFromString(
        QStringLiteral("http://127.0.0.1:9/x.bin\nbogus\nhttp://127.0.0.1:9/y.bin"));
    ASSERT_EQ(list.count(), 2);
    auto first = std::dynamic_pointer_cast<CURLRemoteFile>(list.content()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->requestedPartitions(), 3u);
    EXPECT_EQ(first->basePath().toLocalFile(), dir.path() + QLatin1Char('/'));
    EXPECT_FALSE(controller->hasAddSheet());
    EXPECT_EQ(view.sheetsShown, 0);
    EXPECT_EQ(controller->currentState(), QW_PENDING);

    defaults.setObject(SettingsKey::autoStartAfterAdd(), true);
    controller->addDownloadFromString(QStringLiteral("http://127.0.0.1:9/x.bin"));
    EXPECT_EQ(list.count(), 2);
    ASSERT_EQ(view.errors.size(), 1); // the duplicate
    EXPECT_EQ(controller->currentState(), QW_RUNNING);
}

TEST_F(QueueWindowControllerTest, OpenSheetReceivesFurtherAddresses) {
    load();
    controller->addDownloadFromString(QStringLiteral("http://127.0.0.1:9/1"));
    EXPECT_EQ(view.sheetsShown, 1);
    controller->addDownloadFromString(QStringLiteral("http://127.0.0.1:9/2"));
    EXPECT_EQ(view.sheetsShown, 1);
    const std::shared_ptr<AddSheetModel> sheet = controller->addSheet();
    EXPECT_EQ(sheet->text(), "\nhttp://127.0.0.1:9/1\nhttp://127.0.0.1:9/2");
    sheet->finish();
    EXPECT_EQ(list.count(), 2);
    EXPECT_FALSE(controller->hasAddSheet());
}

TEST_F(QueueWindowControllerTest, DropsAddBundlesFirstAndAcceptOnlyAddresses) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    load();
    const QUrl bundle = bundleFor(QStringLiteral("dropped.bin"));

    PasteboardItem bundleItem;
    bundleItem.setString(PasteboardType::fileURL(), bundle.toString());
    EXPECT_FALSE(controller->acceptDrop(Pasteboard({bundleItem})));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.content()[0]->bundlePath(), bundle);

    PasteboardItem text;
    text.setString(PasteboardType::utf8PlainText(), QStringLiteral("http://127.0.0.1:9/linked.iso"));
    EXPECT_TRUE(controller->acceptDrop(Pasteboard({text})));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.content()[1]->URL(), QUrl(QStringLiteral("http://127.0.0.1:9/linked.iso")));

    PasteboardItem nothing;
    nothing.setString(PasteboardType::utf8PlainText(), QStringLiteral("no address here"));
    EXPECT_FALSE(controller->acceptDrop(Pasteboard({nothing})));
    EXPECT_EQ(list.count(), 2);
}

TEST_F(QueueWindowControllerTest, RemoveWithDataAsksFirstAndRemovesFromTheListBeforeTheFiles) {
    load();
    const QUrl bundle = bundleFor(QStringLiteral("doomed.bin"));
    list.addRemoteFiles({CURLRemoteFile::createWithBundleFile(bundle)});
    view.rows = {0};

    view.alertAnswer = 1;
    controller->removeSelectedWithData();
    EXPECT_EQ(view.alerts, QStringList{"Remove Data?"});
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(QFileInfo::exists(bundle.toLocalFile()));

    view.alertAnswer = 0;
    controller->removeSelectedWithData();
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(bundle.toLocalFile()));
}

TEST_F(QueueWindowControllerTest, SessionLeavesOutSucceededDownloadsAndKeepsTheOrder) {
    load();
    const RemoteFilePtr done = record(QStringLiteral("done.bin"), RF_SUCCEEDED);
    const RemoteFilePtr b = CURLRemoteFile::createWithBundleFile(bundleFor(QStringLiteral("b.bin")));
    const RemoteFilePtr a = CURLRemoteFile::createWithBundleFile(bundleFor(QStringLiteral("a.bin")));
    const QByteArray archive = QueueSessionArchive::encode({b, done, a});
    const auto decoded = QueueSessionArchive::decode(archive);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->files.size(), 2u);
    EXPECT_EQ(decoded->files[0]->bundlePath(), b->bundlePath());
    EXPECT_EQ(decoded->files[1]->bundlePath(), a->bundlePath());
    EXPECT_TRUE(decoded->files[0]->recoveredSession());

    const auto empty = QueueSessionArchive::decode(QueueSessionArchive::encode({done}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
    EXPECT_FALSE(QueueSessionArchive::decode(QByteArray("not an archive")));
}

TEST_F(QueueWindowControllerTest, ABatchOfAdditionsOrRemovalsIsSavedOnceAndHoldsEveryRecord) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    load(true);
    int saves = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) {
        if (key == SettingsKey::savedQueueSession())
            ++saves;
    });
    const auto savedURLs = [&] {
        std::vector<QString> names;
        const auto saved = QueueSessionArchive::decode(defaults.data(SettingsKey::savedQueueSession()));
        if (saved)
            for (const RemoteFilePtr& file : saved->files)
                names.push_back(file->bundlePath().fileName());
        return names;
    };

    controller->addDownloadFromString(
        QStringLiteral("http://127.0.0.1:9/a.bin\nhttp://127.0.0.1:9/b.bin\nhttp://127.0.0.1:9/c.bin"));
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(savedURLs(),
              (std::vector<QString>{"a.bin.pkdownload", "b.bin.pkdownload", "c.bin.pkdownload"}));
    EXPECT_EQ(controller->currentState(), QW_PENDING); // the state follows the batch as a whole

    view.rows = {0, 2};
    controller->removeSelected();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(savedURLs(), (std::vector<QString>{"b.bin.pkdownload"}));

    // A single change outside a batch is still saved at once.
    list.removeRemoteFile(list.content()[0]);
    EXPECT_EQ(saves, 3);
    EXPECT_TRUE(savedURLs().empty());
    EXPECT_EQ(controller->currentState(), QW_IDLE);
}

TEST_F(QueueWindowControllerTest, RestoringReportsLostBundlesOnceWithTheirCount) {
    const QUrl first = bundleFor(QStringLiteral("first.bin"));
    const QUrl lost = bundleFor(QStringLiteral("lost.bin"));
    const QUrl third = bundleFor(QStringLiteral("third.bin"));
    defaults.setObject(SettingsKey::savedQueueSession(),
                       QueueSessionArchive::encode({CURLRemoteFile::createWithBundleFile(first),
                                                    CURLRemoteFile::createWithBundleFile(lost),
                                                    CURLRemoteFile::createWithBundleFile(third)}));
    QDir(lost.toLocalFile()).removeRecursively();

    load(true);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.content()[0]->bundlePath(), first);
    EXPECT_EQ(list.content()[1]->bundlePath(), third);
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_EQ(
        view.errors[0].description(),
        "1 downloads could not be restored because their progress bundles were not found or corrupted.");
    EXPECT_EQ(view.errors[0].recoverySuggestion(),
              "You can restore them by opening their .pkdownload bundles with Plovik.");
    EXPECT_EQ(controller->currentState(), QW_PENDING);

    // The save right after restoring drops the lost one; removing rewrites it again.
    auto saved = QueueSessionArchive::decode(defaults.data(SettingsKey::savedQueueSession()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->files.size(), 2u);
    list.removeRemoteFile(list.content()[0]);
    saved = QueueSessionArchive::decode(defaults.data(SettingsKey::savedQueueSession()));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->files.size(), 1u);
    EXPECT_EQ(saved->files[0]->bundlePath(), third);
}

TEST_F(QueueWindowControllerTest, FirstLaunchStoresAnEmptySession) {
    load(true);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(view.errors.isEmpty());
    const auto saved = QueueSessionArchive::decode(defaults.data(SettingsKey::savedQueueSession()));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->files.empty());
}

class AnsweringUserInput : public PKUserInput {
public:
    std::optional<QString> promptUserWithBlockingAlert(const QString& prompt,
                                                       const QString& defaultValue) override {
        prompts.append(prompt + QStringLiteral(" [") + defaultValue + QStringLiteral("]"));
        return answer;
    }
    std::optional<QByteArray> askUserForDirectory() override { return std::nullopt; }
    QStringList prompts;
    std::optional<QString> answer;
};

TEST_F(QueueWindowControllerTest, RenamingAsksForEachTargetAndCancelChangesNothing) {
    AnsweringUserInput input;
    load(false, &input);
    list.addRemoteFiles({record(QStringLiteral("one.iso")), record(QStringLiteral("two.iso"))});
    view.rows = {1};
    controller->renameSelectedDownloads();
    EXPECT_EQ(input.prompts,
              QStringList{"Enter new name (File will be renamed after download completes) [two.iso]"});
    EXPECT_EQ(list.content()[1]->displayName(), "two.iso");

    input.answer = QStringLiteral("renamed");
    controller->renameSelectedDownloads();
    EXPECT_EQ(list.content()[1]->displayName(), "renamed.iso");
    EXPECT_EQ(list.content()[0]->displayName(), "one.iso");
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(QueueWindowControllerTest, PreviewItemsAreTheSelectedDownloads) {
    load();
    const RemoteFilePtr a = record(QStringLiteral("a.png"));
    const RemoteFilePtr b = record(QStringLiteral("b.png"));
    list.addRemoteFiles({a, b});
    list.setSelectedObjects({b});
    EXPECT_EQ(controller->numberOfPreviewItems(), 1);
    EXPECT_EQ(controller->previewItemAtIndex(0), b);
    EXPECT_EQ(controller->previewItemAtIndex(1), nullptr);
}

TEST_F(QueueWindowControllerTest, WithoutAPromptRenamingIsCancelledAndMissingRowsAreSkipped) {
    load();
    list.addRemoteFiles({record(QStringLiteral("r.bin"))});
    view.rows = {0};
    controller->renameSelectedDownloads(); // no prompt in this front end: cancelled, nothing shown
    EXPECT_TRUE(view.errors.isEmpty());
    view.rows = {5};
    EXPECT_TRUE(controller->targetDownloads().empty());
}

} // namespace
} // namespace plovik
