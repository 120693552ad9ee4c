#include "window/QueueWindowController.h"

#include "common/ErrorDomains.h"
#include "common/MainThread.h"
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
#include "tests/window/QueueWindowTestBase.h"
#include "window/AddSheetModel.h"
#include "window/AutomaticTermination.h"
#include "window/PKUserInput.h"
#include "window/QueueSessionArchive.h"
#include "window/QueueWindowView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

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
    // Held open until the test answers it.
    void showAlert(const QString& message, const QString&, const QStringList&,
                   std::function<void(int)> completion) override {
        alerts.append(message);
        openAlert = std::move(completion);
    }
    void answerAlert(int button) { std::exchange(openAlert, nullptr)(button); }
    std::optional<qsizetype> clickedRow() const override { return clicked; }
    void updateTransferStatus() override {}
    void deliverNotification(const QString& title, const QString& text) override {
        notifications.append(title + QStringLiteral(" / ") + text);
    }
    void revealFiles(const QList<QUrl>& files) override { revealed = files; }
    void chooseBundleFiles(std::function<void(QList<QUrl>)> completion) override {
        completion(bundlesChosen);
    }
    void showAddSheet(AddSheetModel&) override { ++sheetsShown; }
    // Held open until the test answers it.
    void openBrowserFor(const RemoteFilePtr& file,
                        std::function<void(quint64, RemoteFilePtr)> completion) override {
        browserCallsOnMainThread = browserCallsOnMainThread && isMainThread();
        browsedPages.append(file->URL().path());
        openBrowser = std::move(completion);
    }

    bool visible = false;
    bool canHide = true;
    QString label;
    bool on = false;
    QList<Error> errors;
    QStringList alerts;
    std::function<void(int)> openAlert;
    std::function<void(quint64, RemoteFilePtr)> openBrowser;
    QStringList browsedPages;
    bool browserCallsOnMainThread = true;
    QList<QUrl> bundlesChosen;
    std::optional<qsizetype> clicked;
    QStringList notifications;
    QList<QUrl> revealed;
    int sheetsShown = 0;
};

class QueueWindowControllerTest : public test::QueueWindowTestBase {
protected:
    ~QueueWindowControllerTest() override {
        controller.reset();
        waitForReadying();
    }

    void load(bool persists = false, PKUserInput* userInput = nullptr) {
        QueueWindowController::Services windowServices = services(persists);
        windowServices.userInput = userInput;
        controller = std::make_unique<QueueWindowController>(list, view, std::move(windowServices));
        controller->windowDidLoad();
        // The tests run the passes themselves.
        controller->oneSecondTick()->stop();
        controller->tenSecondTick()->stop();
    }

    // Selects the records at those arranged rows, as the window does.
    void select(const std::vector<qsizetype>& rows) {
        std::vector<RemoteFilePtr> selection;
        for (const qsizetype row : rows)
            selection.push_back(list.arrangedObjects().at(static_cast<size_t>(row)));
        list.setSelectedObjects(selection);
    }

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
    select({0});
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
    select({0});

    controller->removeSelectedWithData();
    EXPECT_EQ(view.alerts, QStringList{"Remove Data?"});
    EXPECT_EQ(list.count(), 1); // nothing happens while the alert is open
    view.answerAlert(1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(QFileInfo::exists(bundle.toLocalFile()));

    // A retry replaces the record while the alert is open: the answer acts on the fresh copy.
    controller->removeSelectedWithData();
    list.content()[0]->setCurrentState(RF_FAILED);
    RemoteFilePtr copy;
    ASSERT_TRUE(list.reloadRemoteFile(list.content()[0], nullptr, &copy));
    view.answerAlert(0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(copy->currentState(), RF_STOPPED);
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

    select({0, 2});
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
    QFile progress(lost.toLocalFile() + QStringLiteral("/progress"));
    ASSERT_TRUE(progress.open(QIODevice::WriteOnly | QIODevice::Truncate));
    progress.write("damaged");
    progress.close();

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

TEST_F(QueueWindowControllerTest, RestoringStartsAgainFromTheAddressWhatHasNoBundleAndReportsOnlyTheRest) {
    const QUrl readable = bundleFor(QStringLiteral("readable.bin"));
    const QUrl gone = bundleFor(QStringLiteral("gone.bin"));
    const QUrl finished = bundleFor(QStringLiteral("finished.bin"));
    const QUrl corrupt = bundleFor(QStringLiteral("corrupt.bin"));
    auto unreadied = CURLRemoteFile::create(QUrl(QStringLiteral("http://user:secret@127.0.0.1:9/new.bin")), 3,
                                            QUrl::fromLocalFile(dir.file(QStringLiteral("sub"))));
    // Left between making its bundle and the first save of its progress.
    auto unsaved = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/unsaved.bin")), 1,
                                          QUrl::fromLocalFile(dir.path()));
    defaults.setObject(SettingsKey::savedQueueSession(),
                       QueueSessionArchive::encode({CURLRemoteFile::createWithBundleFile(readable), unreadied,
                                                    CURLRemoteFile::createWithBundleFile(gone),
                                                    CURLRemoteFile::createWithBundleFile(finished),
                                                    CURLRemoteFile::createWithBundleFile(corrupt), unsaved}));
    unreadied->stop();
    unsaved->stop();
    QDir().mkpath(dir.file(QStringLiteral("unsaved.bin.pkdownload")));
    QFile(dir.file(QStringLiteral("unsaved.bin.pkdownload/progress"))).open(QIODevice::WriteOnly);
    QFile(dir.file(QStringLiteral("unsaved.bin.pkdownload/data"))).open(QIODevice::WriteOnly);
    QDir(gone.toLocalFile()).removeRecursively();
    QDir(finished.toLocalFile()).removeRecursively();
    QFile(dir.file(QStringLiteral("finished.bin"))).open(QIODevice::WriteOnly);
    QFile progress(corrupt.toLocalFile() + QStringLiteral("/progress"));
    ASSERT_TRUE(progress.open(QIODevice::WriteOnly | QIODevice::Truncate));
    progress.write("not a property list");
    progress.close();

    load(true);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.content()[0]->bundlePath(), readable);
    const auto fromAddress = std::dynamic_pointer_cast<CURLRemoteFile>(list.content()[1]);
    ASSERT_TRUE(fromAddress);
    EXPECT_EQ(fromAddress->URL(), QUrl("http://user@127.0.0.1:9/new.bin")); // the password was not kept
    EXPECT_EQ(fromAddress->basePath(), QUrl::fromLocalFile(dir.file(QStringLiteral("sub"))));
    EXPECT_EQ(fromAddress->requestedPartitions(), 3u);
    EXPECT_EQ(fromAddress->currentState(), RF_INIT);
    EXPECT_EQ(list.content()[2]->URL(), QUrl("http://127.0.0.1:9/gone.bin"));
    EXPECT_EQ(list.content()[2]->currentState(), RF_INIT);
    EXPECT_EQ(list.content()[3]->URL(), QUrl("http://127.0.0.1:9/unsaved.bin"));
    EXPECT_EQ(list.content()[3]->currentState(), RF_INIT);
    ASSERT_EQ(view.errors.size(), 1); // only the corrupt bundle is lost; the finished file is left alone
    EXPECT_TRUE(view.errors[0].description().startsWith("1 downloads could not be restored"));
    EXPECT_FALSE(defaults.data(SettingsKey::savedQueueSession()).contains("secret"));
}

TEST_F(QueueWindowControllerTest, ARenamedBundleIsSavedAgainOnceForManyRenames) {
    load(true);
    int saves = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) {
        if (key == SettingsKey::savedQueueSession())
            ++saves;
    });
    list.addRemoteFiles({record(QStringLiteral("a.bin")), record(QStringLiteral("b.bin"))});
    test::spinFor(std::chrono::milliseconds(20));
    saves = 0;
    // As the probe does with a name from the server, on the readying thread.
    std::thread([&] {
        list.content()[0]->setSuggestedFileName(QStringLiteral("served-a.iso"));
        list.content()[1]->setSuggestedFileName(QStringLiteral("served-b.iso"));
    }).join();
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(saves, 1);
    const auto saved = QueueSessionArchive::decode(defaults.data(SettingsKey::savedQueueSession()));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->files.size(), 2u);
    EXPECT_EQ(saved->files[0]->URL(), QUrl("http://127.0.0.1:9/a.bin"));
    const QByteArray stored = defaults.data(SettingsKey::savedQueueSession());
    EXPECT_TRUE(stored.contains("served-a.iso.pkdownload"));
    EXPECT_TRUE(stored.contains("served-b.iso.pkdownload"));
    // The same name again is no rename.
    list.content()[0]->setSuggestedFileName(QStringLiteral("served-a.iso"));
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(saves, 1);
}

TEST_F(QueueWindowControllerTest, ARetryRoundOverManyFailuresSavesTheQueueOnceAndKeepsEveryRow) {
    std::vector<RemoteFilePtr> failing;
    for (int i = 0; i < 800; ++i)
        failing.push_back(record(QStringLiteral("fail-%1.bin").arg(i)));
    list.addRemoteFiles(failing); // listed before the session is watched: one save for them all
    load(true);
    const Error failure(ErrorDomain::plovik(), 0, QStringLiteral("failed"));
    for (const RemoteFilePtr& file : failing) {
        file->failWithError(failure);
        file->setNextScheduledRun(QDateTime::currentDateTime().addSecs(-1));
    }
    controller->setCurrentState(QW_RUNNING);
    int saves = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) {
        if (key == SettingsKey::savedQueueSession())
            ++saves;
    });
    controller->everyOneSecond();
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(list.count(), 800);
    for (size_t row = 0; row < failing.size(); ++row) {
        EXPECT_NE(list.content()[row], failing[row]);
        EXPECT_EQ(list.content()[row]->URL(), failing[row]->URL());
    }
}

TEST_F(QueueWindowControllerTest, FirstLaunchStoresAnEmptySession) {
    load(true);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(view.errors.isEmpty());
    const auto saved = QueueSessionArchive::decode(defaults.data(SettingsKey::savedQueueSession()));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->files.empty());
}

// Answers at once with answer, or holds the question open while hold is set.
// A port on 127.0.0.1 that takes connections into its backlog and never answers them: a probe of
// it waits until it is stopped.
int silentPort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

TEST_F(QueueWindowControllerTest, QuittingWhileDownloadsWaitToBeReadiedEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process ends the usual way, static objects and all (and, in the sanitizer build, with the
    // leak check), while the readying queue still holds work and its probes wait for an answer.
    EXPECT_EXIT(
        {
            const int port = silentPort();
            load();
            std::vector<RemoteFilePtr> files;
            for (int i = 0; i < 50; ++i)
                files.push_back(CURLRemoteFile::create(
                    QUrl(QStringLiteral("http://127.0.0.1:%1/waiting-%2.bin").arg(port).arg(i)), 1,
                    QUrl::fromLocalFile(dir.path() + QLatin1Char('/'))));
            list.addRemoteFiles(files);
            files.clear();
            controller->setCurrentState(QW_RUNNING);
            controller->everyOneSecond();
            // The first few are being readied at once (their probes wait), the rest wait in the queue.
            const auto readying = [&] {
                for (std::size_t i = 0; i < PKQueueScheduler::readyingWidth; ++i)
                    if (list.content()[i]->currentState() != RF_READYING)
                        return false;
                return true;
            };
            test::spinUntil(readying, std::chrono::seconds(10));
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            QCoreApplication::exec();
            // The probe was ended and the others were never readied.
            bool probeEnded = true;
            for (std::size_t i = 0; i < PKQueueScheduler::readyingWidth; ++i)
                probeEnded = probeEnded && list.content()[i]->currentState() == RF_STOPPED &&
                             !controller->scheduler()->isInReadyingQueue(list.content()[i]);
            const bool othersWaiting =
                list.content()[PKQueueScheduler::readyingWidth]->currentState() == RF_INIT;
            controller.reset();
            for (const RemoteFilePtr& file : list.content())
                file->stop();
            std::exit(probeEnded && othersWaiting ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// Answers every request with a small HTML page, on the main thread's event loop.
class HTMLPageServer : public QTcpServer {
public:
    HTMLPageServer() {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray page = "<html><body>a page</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path));
    }
};

TEST_F(QueueWindowControllerTest, ABrowserHeldOpenPastTheRetryTimeIsAskedOnceOnTheMainThread) {
    HTMLPageServer server;
    load();
    const RemoteFilePtr page = CURLRemoteFile::create(server.url(QStringLiteral("page")), 1,
                                                      QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    list.addRemoteFiles({page});
    controller->setCurrentState(QW_RUNNING);
    controller->everyOneSecond();
    ASSERT_TRUE(
        test::spinUntil([&] { return static_cast<bool>(view.openBrowser); }, std::chrono::seconds(10)));
    ASSERT_EQ(page->currentState(), RF_FAILED);

    // Ticks long past the retry time while the browser stays open (as 30 s of a user reading it).
    page->setNextScheduledRun(QDateTime::currentDateTime().addSecs(-30));
    for (int tick = 0; tick < 5; ++tick) {
        controller->everyOneSecond();
        test::spinFor(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(view.browsedPages, QStringList{"/page"});
    EXPECT_EQ(list.content(), std::vector<RemoteFilePtr>{page});

    const RemoteFilePtr caught = record(QStringLiteral("caught.bin"));
    std::exchange(view.openBrowser, nullptr)(PKBrowserEndReason::CapturedDownload, caught);
    ASSERT_TRUE(test::spinUntil([&] { return list.content().front() == caught; }, std::chrono::seconds(10)));
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(view.browserCallsOnMainThread);
}

TEST_F(QueueWindowControllerTest, ShuttingDownEndsTheWaitOfABrowserLeftOpen) {
    HTMLPageServer server;
    load();
    const RemoteFilePtr page = CURLRemoteFile::create(server.url(QStringLiteral("left-open")), 1,
                                                      QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    list.addRemoteFiles({page, record(QStringLiteral("behind.bin"))});
    controller->setCurrentState(QW_RUNNING);
    controller->everyOneSecond();
    ASSERT_TRUE(
        test::spinUntil([&] { return static_cast<bool>(view.openBrowser); }, std::chrono::seconds(10)));
    QElapsedTimer shutting;
    shutting.start();
    controller->shutDown();
    EXPECT_LT(shutting.elapsed(), 5000);
    EXPECT_FALSE(controller->scheduler()->isInReadyingQueue(page));
    // Readied beside the open browser: nothing of it is left in the readying queue either.
    EXPECT_FALSE(controller->scheduler()->isInReadyingQueue(list.content()[1]));
    view.openBrowser(PKBrowserEndReason::Closed, nullptr); // a late answer changes nothing
    EXPECT_EQ(list.content()[0], page);
}

class AnsweringUserInput : public PKUserInput {
public:
    void promptUserWithAlert(const QString& prompt, const QString& defaultValue,
                             std::function<void(std::optional<QString>)> completion) override {
        prompts.append(prompt + QStringLiteral(" [") + defaultValue + QStringLiteral("]"));
        if (hold)
            held = std::move(completion);
        else
            completion(answer);
    }
    void askUserForDirectory(std::function<void(std::optional<QByteArray>)> completion) override {
        completion(std::nullopt);
    }
    QStringList prompts;
    std::optional<QString> answer;
    bool hold = false;
    std::function<void(std::optional<QString>)> held;
};

TEST_F(QueueWindowControllerTest, RenamingAsksForEachTargetAndCancelChangesNothing) {
    AnsweringUserInput input;
    load(false, &input);
    list.addRemoteFiles({record(QStringLiteral("one.iso")), record(QStringLiteral("two.iso"))});
    select({1});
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

TEST_F(QueueWindowControllerTest, RenamingAsksOneTargetAtATimeAndRenamesTheRecordListedWhenAnswered) {
    AnsweringUserInput input;
    input.hold = true;
    load(false, &input);
    list.addRemoteFiles({record(QStringLiteral("one.iso"), RF_FAILED), record(QStringLiteral("two.iso"))});
    select({0, 1});
    controller->renameSelectedDownloads();
    EXPECT_EQ(input.prompts.size(), 1); // the second question waits for the first answer

    RemoteFilePtr copy;
    ASSERT_TRUE(list.reloadRemoteFile(list.content()[0], nullptr, &copy));
    std::exchange(input.held, nullptr)(QStringLiteral("first"));
    EXPECT_EQ(copy->displayName(), "first.iso");
    ASSERT_EQ(input.prompts.size(), 2);
    EXPECT_TRUE(input.prompts[1].endsWith("[two.iso]"));

    list.removeRemoteFile(list.content()[1]); // gone before its answer: nothing to rename
    std::exchange(input.held, nullptr)(QStringLiteral("second"));
    EXPECT_EQ(list.count(), 1);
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

TEST_F(QueueWindowControllerTest, CommandsActOnTheListsSelectionOrOnAClickedRowOutsideIt) {
    load();
    const RemoteFilePtr a = record(QStringLiteral("a.bin"));
    const RemoteFilePtr b = record(QStringLiteral("b.bin"), RF_FAILED);
    const RemoteFilePtr c = record(QStringLiteral("c.bin"));
    list.addRemoteFiles({a, b, c});
    list.setSelectedObjects({c, a});
    EXPECT_EQ(controller->targetDownloads(), (std::vector<RemoteFilePtr>{a, c})); // in row order
    view.clicked = 2;
    EXPECT_EQ(controller->targetDownloads(), (std::vector<RemoteFilePtr>{a, c}));
    view.clicked = 1;
    EXPECT_EQ(controller->targetDownloads(), std::vector<RemoteFilePtr>{b});
    // Rows are arranged rows; a selected record the filter hides is left alone.
    view.clicked.reset();
    list.setSelectedObjects({b, c});
    list.setFilterPredicate([](const RemoteFile& file) { return file.currentState() != RF_FAILED; });
    EXPECT_EQ(controller->targetDownloads(), std::vector<RemoteFilePtr>{c});
    view.clicked = 0;
    EXPECT_EQ(controller->targetDownloads(), std::vector<RemoteFilePtr>{a});
}

TEST_F(QueueWindowControllerTest, WithoutAPromptRenamingIsCancelledAndMissingRowsAreSkipped) {
    load();
    list.addRemoteFiles({record(QStringLiteral("r.bin"))});
    select({0});
    controller->renameSelectedDownloads(); // no prompt in this front end: cancelled, nothing shown
    EXPECT_TRUE(view.errors.isEmpty());
    view.clicked = 5;
    EXPECT_TRUE(controller->targetDownloads().empty());
}

} // namespace
} // namespace plovik
