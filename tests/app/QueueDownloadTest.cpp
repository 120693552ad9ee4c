/*
 * Runs whole downloads from the test HTTP server through the window and compares the saved files
 * with expected SHA-256 digests. Two fake desktop services sit on the session bus and note each
 * call in a list, which the first test polls. SetUp registers them before a test opens the window.
 * Transfers, bus calls and the dialog's opening happen asynchronously, so the tests wait with
 * spinUntil on a condition and a time limit before they check results.
 */
#include "app/prompts/CredentialDialog.h"
#include "app/queue/DownloadListModel.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/FileDigests.h"
#include "tests/support/TestServers.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

namespace plovik {
namespace {

using test::TestServers;
using test::WindowFixture;

// The desktop services the window talks to, answering on a connection of their own to the
// test's private session bus: the notification server and the file manager.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received;
public slots:
    // Qt derives the exported D-Bus signature from these parameter types, so the unnamed ones must
    // stay: a caller using the standard signature would no longer find the method if one were
    // dropped or changed.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        received.append(summary + QStringLiteral(" / ") + body);
        // The size is taken after the append, so the first notification gets id 1 and zero, which
        // is no valid id, is never returned.
        return static_cast<uint>(received.size());
    }
};

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call, each holding that call's full list of URIs.
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }
};

class QueueDownloadTest : public WindowFixture {
protected:
    // Each object is registered before its service name, so whoever sees the name on the bus also
    // finds the object behind it. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    void TearDown() override {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        // The connection lives in Qt's registry under its name, and connectToBus returns an
        // existing one for a name in use. Dropping it gives the next test a fresh connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop-services"));
    }

    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop-services"));
    FakeNotifications notifications;
    FakeFileManager fileManager;
};

// The whole path a user takes: an address pasted into the list is downloaded at once, its row
// ends "Finished", the file is whole, one notification says so, and a double-click shows it.
TEST_F(QueueDownloadTest, APastedAddressIsDownloadedShownFinishedAndRevealed) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::autoStartAfterAdd(), true);
    open(/*ticking=*/true);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->tableView()->setFocus();
    QApplication::clipboard()->setText(TestServers::value("HTTP_BASE") + QStringLiteral("/files/8MiB.bin"));
    window->actions().paste->trigger();

    DownloadListModel& model = *window->model();
    // Reads row 0 anew at each call, so the wait below sees the current text and a timeout prints
    // the last one.
    const auto status = [&] { return model.index(0, 0).data(DownloadListModel::StatusTextRole).toString(); };
    ASSERT_TRUE(
        test::spinUntil([&] { return model.rowCount() == 1 && status() == QStringLiteral("Finished"); },
                        std::chrono::seconds(60)))
        << qPrintable(status());
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("8MiB.bin"));
    EXPECT_EQ(test::sha256OfFile(dir.file(QStringLiteral("8MiB.bin"))),
              test::expectedSha256(QStringLiteral("8MiB.bin")));
    // The notification comes over the bus and may arrive after the row reads "Finished", hence a
    // wait of its own. Comparing the whole list afterwards also catches a second notification
    // received by then.
    ASSERT_TRUE(test::spinUntil([&] { return !notifications.received.isEmpty(); }));
    EXPECT_EQ(notifications.received,
              QStringList{QStringLiteral("All Downloads Finished / Plovik downloaded 1 files.")});

    QTableView* table = window->tableView();
    // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the table
    // itself.
    const QPoint row = table->visualRect(model.index(0, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(test::spinUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(
        fileManager.shown.first(),
        QStringList{QUrl::fromLocalFile(dir.file(QStringLiteral("8MiB.bin"))).toString(QUrl::FullyEncoded)});
}

// A download the server refuses opens the credential dialog without a nested event loop: the
// window's one-second tick keeps running at the test's own loop level while the dialog waits, and
// the OK clicked later lets the waiting readying end with the record ready, then downloaded.
TEST_F(QueueDownloadTest, TheCredentialDialogLeavesTheTickRunningAndItsLaterAnswerFinishesTheDownload) {
    open(/*ticking=*/true);
    CredentialDialog* dialog = window->credentialDialog().get();
    // Taken before the dialog opens. A nested event loop would raise the level by one, so a tick
    // running inside it would record outerLevel + 1.
    const int outerLevel = QThread::currentThread()->loopLevel();
    std::vector<int> tickLevelsWhileOpen;
    QObject::connect(window->controller().oneSecondTick(), &QTimer::timeout, dialog, [&] {
        if (dialog->isVisible())
            tickLevelsWhileOpen.push_back(QThread::currentThread()->loopLevel());
    });
    const RemoteFilePtr file =
        CURLRemoteFile::create(QUrl(TestServers::value("HTTP_BASE") + QStringLiteral("/auth/100KiB.bin")), 1,
                               QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    list.addRemoteFiles({file});

    ASSERT_TRUE(test::spinUntil([&] { return dialog->isVisible(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::spinUntil([&] { return tickLevelsWhileOpen.size() >= 2; }, std::chrono::seconds(10)))
        << "the tick stopped while the dialog was open";
    // The expected vector repeats the outer level once per recorded tick: three ticks at level 0
    // must give {0, 0, 0}.
    EXPECT_EQ(tickLevelsWhileOpen, std::vector<int>(tickLevelsWhileOpen.size(), outerLevel))
        << "the tick ran inside a nested event loop";
    EXPECT_NE(file->currentState(), RF_READY) << "the readying went on before the answer";

    dialog->usernameField()->setText(TestServers::value("AUTH_USER"));
    dialog->passwordField()->setText(TestServers::value("AUTH_PASSWORD"));
    // Stays null if no button reads "OK", so the assertion stops the test before the click would
    // use it.
    QPushButton* ok = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(test::spinUntil([&] { return file->currentState() == RF_READY; }, std::chrono::seconds(30)))
        << file->currentState();
    // The call is a toggle: made while the scheduler is already active, it would switch it off and
    // the download might never start.
    if (!window->controller().schedulerIsActive())
        window->controller().toggleAutorun();
    ASSERT_TRUE(
        test::spinUntil([&] { return file->currentState() == RF_SUCCEEDED; }, std::chrono::seconds(60)))
        << file->currentState();
    EXPECT_EQ(test::sha256OfFile(dir.file(QStringLiteral("100KiB.bin"))),
              test::expectedSha256(QStringLiteral("100KiB.bin")));
}

} // namespace
} // namespace plovik

#include "QueueDownloadTest.moc"
