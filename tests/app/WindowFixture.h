#pragma once

#include "app/queue/DownloadListModel.h"
#include "app/queue/QueueWindow.h"
#include "tests/support/EventLoop.h"
#include "tests/window/QueueWindowTestBase.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace plovik::test {

// A queue window over the test's own list and services. The ticks are stopped unless a test
// starts them.
class WindowFixture : public QueueWindowTestBase {
protected:
    // Transfers still going (a paused one waits for ever) are stopped before their threads end.
    ~WindowFixture() override {
        for (const RemoteFilePtr& file : std::vector<RemoteFilePtr>(list.content()))
            list.removeRemoteFile(file);
        window.reset();
        waitForReadying();
        spinUntil([&] { return pool.activeCount() == 0; }, std::chrono::seconds(30));
    }

    void open(bool ticking = false) {
        window = std::make_unique<QueueWindow>(list, services());
        window->controller().windowDidLoad();
        if (!ticking) {
            window->controller().oneSecondTick()->stop();
            window->controller().tenSecondTick()->stop();
        }
        window->show();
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

    // One turn of the event loop: coalesced changes reach the table.
    static void settle() { spinFor(std::chrono::milliseconds(5)); }

    // The names of the table's rows, in order, as one string.
    QString rowNames() const {
        QString names;
        for (int row = 0; row < window->model()->rowCount(); ++row)
            names += window->model()->index(row, 0).data().toString();
        return names;
    }

    std::unique_ptr<QueueWindow> window;
};

} // namespace plovik::test
