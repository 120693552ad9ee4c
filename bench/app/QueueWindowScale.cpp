// queue_window_scale: the desktop queue window with many downloads in its list. Adds N addresses
// at once through the add path, shows the window (offscreen, 900 by 700 pixels) and times on the
// main thread, in CPU time: the one-second refresh (the controller's tick, the rows' refresh and
// the repaint of the list) and one scroll step of the mouse wheel (three steps of a third of a
// row) with its repaint, and the downloads a command acts on with every row selected. Prints
// KEY=VALUE lines: refresh_ms, scroll_ms and targets_all_ms (medians), and the peak resident
// memory in MiB (peak_mib).
//
// The addresses point at a listening socket that never accepts, so one download is being readied
// and the others wait: the list a user has right after pasting thousands of addresses.

#include "app/queue/DownloadListModel.h"
#include "app/queue/QueueWindow.h"
#include "bench/support/QueueBench.h"
#include "common/States.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/logging/PKLogging.h"
#include "window/AutomaticTermination.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace plovik;
using namespace plovik::bench;

namespace {

int parseCount(int argc, char** argv) {
    int count = 10000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--count" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (argument == "--help") {
            std::puts("usage: queue_window_scale [--count N]   (N addresses, 10000 by default)");
            std::exit(0);
        } else
            fail("unknown argument (usage: queue_window_scale [--count N])");
    }
    if (count < 1)
        fail("--count must be a positive number");
    return count;
}

// The main thread's CPU time of work, of the event-loop turns that follow it (coalesced changes,
// updates) and of a full repaint of the list's visible rows: an upper bound, since a scroll
// alone repaints only the rows it uncovers.
double timed(QWidget& list, const std::function<void()>& work) {
    const double start = threadCpuMilliseconds();
    work();
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    list.repaint();
    return threadCpuMilliseconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plovik"));
    const int count = parseCount(argc, argv);
    QueueBench bench;
    AutomaticTermination termination;

    RemoteFilesArrayController list;
    QueueWindowController::Services services;
    services.defaults = &bench.defaults();
    services.auth = &bench.auth();
    services.termination = &termination;
    services.persistsSession = false;
    QueueWindow window(list, services);
    window.controller().windowDidLoad();
    // The measured ticks are called here, not by the timers.
    window.controller().oneSecondTick()->stop();
    window.controller().tenSecondTick()->stop();
    window.resize(900, 700);
    window.show();

    window.controller().addDownloadFromString(
        addresses(count, silentPort(), QStringLiteral("queue-window-scale"), QStringLiteral("iso")));
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    if (list.count() != count || window.model()->rowCount() != count)
        fail("the list does not show every address");
    window.controller().setCurrentState(QW_RUNNING);
    QCoreApplication::processEvents();

    std::vector<double> refresh;
    for (int i = 0; i < 15; ++i)
        refresh.push_back(
            timed(*window.tableView()->viewport(), [&] { window.controller().everyOneSecond(); }));

    QScrollBar* scroll = window.tableView()->verticalScrollBar();
    std::vector<double> steps;
    for (int i = 0; i < 40; ++i) {
        // From the middle of the list on, as a user scrolls through it.
        if (i == 0)
            scroll->setValue(scroll->maximum() / 2);
        steps.push_back(timed(*window.tableView()->viewport(),
                              [&] { scroll->setValue(scroll->value() + 3 * scroll->singleStep()); }));
    }

    // The downloads a command acts on with every row selected (select all, then remove, say).
    list.setSelectedObjects(list.arrangedObjects());
    std::vector<double> targeting;
    for (int i = 0; i < 15; ++i) {
        const double start = threadCpuMilliseconds();
        if (window.controller().targetDownloads().size() != static_cast<size_t>(count))
            fail("the commands do not act on every selected download");
        targeting.push_back(threadCpuMilliseconds() - start);
    }

    std::printf("count=%d\nrefresh_ms=%.3f\nrefresh_max_ms=%.3f\nscroll_ms=%.3f\nscroll_max_ms=%.3f\n"
                "targets_all_ms=%.3f\nrss_mib=%.1f\npeak_mib=%.1f\n",
                count, median(refresh), *std::max_element(refresh.begin(), refresh.end()), median(steps),
                *std::max_element(steps.begin(), steps.end()), median(targeting), statusMebibytes("VmRSS"),
                statusMebibytes("VmHWM"));
    std::fflush(stdout);
    // Readying waits on the silent port: leave without joining it.
    PKLogging::shutdownLogging();
    std::_Exit(0);
}
