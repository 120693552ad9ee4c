#pragma once

#include "app/queue/QueueWindow.h"
#include "common/DownloadThreadPool.h"
#include "credentials/AuthenticationManager.h"
#include "engine/CURLRemoteFile.h"
#include "engine/CurlEasy.h"
#include "engine/ProgressFile.h"
#include "platform/ApplicationDefaults.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueScheduler.h"
#include "queue/RemoteFilesArrayController.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"
#include "window/AutomaticTermination.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace plovik::test {

// A queue window over its own list, settings, memory keyring and download threads, downloading
// into a temporary folder. The ticks are stopped unless a test starts them.
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture()
        : defaults(dir.file(QStringLiteral("settings.conf"))),
          auth(std::make_shared<MemoryKeychain>(), defaults) {
        ApplicationDefaults::registerIn(defaults);
        defaults.setObject(SettingsKey::defaultDirectory(), dir.path());
    }

    // Transfers still going (a paused one waits for ever) are stopped before their threads end.
    ~WindowFixture() override {
        for (const RemoteFilePtr& file : std::vector<RemoteFilePtr>(list.content()))
            list.removeRemoteFile(file);
        window.reset();
        auto drained = std::make_shared<std::atomic<bool>>(false);
        PKQueueScheduler::readyingQueue().afterQueued([drained] { drained->store(true); });
        spinUntil([&] { return drained->load(); }, std::chrono::seconds(30));
        spinUntil([&] { return pool.activeCount() == 0; }, std::chrono::seconds(30));
    }

    void open(bool ticking = false) {
        QueueWindowController::Services services;
        services.defaults = &defaults;
        services.termination = &termination;
        services.auth = &auth;
        services.pool = &pool;
        services.persistsSession = false;
        window = std::make_unique<QueueWindow>(list, std::move(services));
        window->controller().windowDidLoad();
        if (!ticking) {
            window->controller().oneSecondTick()->stop();
            window->controller().tenSecondTick()->stop();
        }
        window->show();
    }

    RemoteFilePtr record(const QString& name, int state = RF_INIT) {
        auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/") + name), 1,
                                           QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
        file->setCurrentState(static_cast<RemoteFileState>(state));
        return file;
    }

    // Adds records named after the letters of names ("abc": a, b, c) and lets the table catch up.
    std::vector<RemoteFilePtr> addRecords(const QString& names, RemoteFileState state = RF_INIT) {
        std::vector<RemoteFilePtr> files;
        for (const QChar name : names)
            files.push_back(record(QString(name), state));
        list.addRemoteFiles(files);
        settle();
        return files;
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

    // One turn of the event loop: coalesced changes reach the table.
    static void settle() { spinFor(std::chrono::milliseconds(5)); }

    // The names of the table's rows, in order, as one string.
    QString rowNames() const {
        QString names;
        for (int row = 0; row < window->model()->rowCount(); ++row)
            names += window->model()->index(row, 0).data().toString();
        return names;
    }

    TempDir dir;
    UserDefaults defaults;
    AutomaticTermination termination;
    AuthenticationManager auth;
    DownloadThreadPool pool;
    RemoteFilesArrayController list;
    std::unique_ptr<QueueWindow> window;
};

} // namespace plovik::test
