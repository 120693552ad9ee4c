#pragma once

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
#include "window/QueueWindowController.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace plovik::test {

// What a queue window is made over in tests: its own list, settings with the factory values,
// memory keyring, download threads and automatic termination, downloading into a temporary
// folder; and records and bundles of downloads in that folder.
class QueueWindowTestBase : public ::testing::Test {
protected:
    QueueWindowTestBase()
        : defaults(dir.file(QStringLiteral("settings.conf"))),
          auth(std::make_shared<MemoryKeychain>(), defaults) {
        ApplicationDefaults::registerIn(defaults);
        defaults.setObject(SettingsKey::defaultDirectory(), dir.path());
    }

    QueueWindowController::Services services(bool persistsSession = false) {
        QueueWindowController::Services services;
        services.defaults = &defaults;
        services.termination = &termination;
        services.auth = &auth;
        services.pool = &pool;
        services.persistsSession = persistsSession;
        return services;
    }

    // Readying started by a pass uses the credential store of this fixture: a fixture lets it end
    // (with its window gone, so that no pass queues more of it) before the store goes.
    static void waitForReadying() {
        auto drained = std::make_shared<std::atomic<bool>>(false);
        PKQueueScheduler::readyingQueue().afterQueued([drained] { drained->store(true); });
        spinUntil([&] { return drained->load(); }, std::chrono::seconds(30));
    }

    RemoteFilePtr record(const QString& name, int state = RF_INIT) {
        auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/") + name), 1,
                                           QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
        file->setCurrentState(static_cast<RemoteFileState>(state));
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

    TempDir dir;
    UserDefaults defaults;
    AutomaticTermination termination;
    AuthenticationManager auth;
    DownloadThreadPool pool;
    RemoteFilesArrayController list;
};

} // namespace plovik::test
