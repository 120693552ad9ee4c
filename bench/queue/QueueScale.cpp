// queue_scale: the queue window's controller with many downloads in its list. Adds N addresses at
// once through the add path (the saved session kept as it is after every addition), then times
// the main thread's one-second tick with the N downloads listed. Prints KEY=VALUE lines for
// bench/run.sh; add_seconds and tick_ms are the figures it reads.
//
// With --retry-round, every download has failed and is due for a retry instead, and it times the
// one tick that retries them all (retry_round_cpu_ms, and how often the session was saved).
//
// The addresses point at a listening socket that never accepts, so the one download being readied
// waits for an answer and the others stay queued for readying: the list a user has right after
// pasting thousands of addresses.

#include "bench/support/QueueBench.h"
#include "common/States.h"
#include "platform/ArchiveFields.h"
#include "platform/ArchiveValue.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "queue/RemoteFilesArrayController.h"
#include "shell/logging/PKLogging.h"
#include "window/AddSheetModel.h"
#include "window/QueueWindowController.h"
#include "window/QueueWindowView.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace plovik;
using namespace plovik::bench;

namespace {

// Shows nothing: the front ends' drawing is not what is measured.
class SilentView : public QueueWindowView {
public:
    bool isWindowVisible() const override { return true; }
    void setCanHide(bool) override {}
    void setStartStopControl(const QString&, bool) override {}
    void presentError(const Error& error) override {
        std::fprintf(stderr, "queue_scale: %s\n", qPrintable(error.localizedDescription()));
    }
    void showAlert(const QString&, const QString&, const QStringList&,
                   std::function<void(int)> completion) override {
        completion(-1);
    }
    void updateTransferStatus() override {}
    void deliverNotification(const QString&, const QString&) override {}
    void revealFiles(const QList<QUrl>&) override {}
    void chooseBundleFiles(std::function<void(QList<QUrl>)> completion) override { completion({}); }
    void showAddSheet(AddSheetModel& sheet) override { sheet.finish(); }
    void openBrowserFor(const RemoteFilePtr&,
                        std::function<void(quint64, RemoteFilePtr)> completion) override {
        completion(0, nullptr);
    }
};

struct Arguments {
    int count = 10000;
    bool retryRound = false;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    const char* usage = "usage: queue_scale [--count N] [--retry-round]   (N addresses, 10000 by default)";
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--count" && i + 1 < argc)
            arguments.count = std::atoi(argv[++i]);
        else if (argument == "--retry-round")
            arguments.retryRound = true;
        else if (argument == "--help") {
            std::puts(usage);
            std::exit(0);
        } else
            fail(usage);
    }
    if (arguments.count < 1)
        fail("--count must be a positive number");
    return arguments;
}

// How many downloads the session saved on disk holds, read back through a second settings object.
qsizetype savedSessionCount(const QString& settingsPath) {
    const UserDefaults reread(settingsPath);
    const std::optional<ArchiveFields> top =
        KeyedUnarchiver::unarchive(reread.data(SettingsKey::savedQueueSession()));
    if (!top)
        return -1;
    return top->array(QStringLiteral("remoteFiles")).value_or(QList<ArchiveValue>{}).size();
}

// Every listed download fails before the scheduler's first pass, due for a retry at once; then one
// tick of the running queue retries them all.
void measureRetryRound(QueueWindowController& controller, RemoteFilesArrayController& list,
                       UserDefaults& defaults, const QString& text) {
    controller.addDownloadFromString(text);
    const Error failure(QStringLiteral("com.orrinlab.plovik.error"), 0,
                        QStringLiteral("queue_scale failure"));
    const QDateTime due = QDateTime::currentDateTime().addSecs(-1);
    for (const RemoteFilePtr& file : list.content()) {
        file->failWithError(failure);
        file->setNextScheduledRun(due);
    }
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    controller.setCurrentState(QW_RUNNING);
    QCoreApplication::processEvents();

    int saves = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&saves](const QString& key) {
        if (key == SettingsKey::savedQueueSession())
            ++saves;
    });
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuMilliseconds();
    controller.everyOneSecond();
    QCoreApplication::processEvents();
    const double cpu = threadCpuMilliseconds() - cpuStart;
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (list.failedJobs() != 0)
        fail("the round did not retry every download");
    std::printf("retry_count=%lld\n", static_cast<long long>(list.count()));
    std::printf("retry_round_cpu_ms=%.3f\n", cpu);
    std::printf("retry_round_ms=%.3f\n", wall);
    std::printf("retry_round_saves=%d\n", saves);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plovik"));
    const Arguments arguments = parseArguments(argc, argv);
    const int count = arguments.count;
    QueueBench bench;
    UserDefaults& defaults = bench.defaults();
    const QString settingsPath = bench.settingsPath();

    RemoteFilesArrayController list;
    SilentView view;
    QueueWindowController::Services services;
    services.defaults = &defaults;
    services.auth = &bench.auth();
    QueueWindowController controller(list, view, services);
    controller.windowDidLoad();

    const QString text = addresses(count, silentPort(), QStringLiteral("queue-scale"), QStringLiteral("bin"));
    if (arguments.retryRound) {
        measureRetryRound(controller, list, defaults, text);
        std::fflush(stdout);
        PKLogging::shutdownLogging();
        std::_Exit(0);
    }
    QElapsedTimer adding;
    adding.start();
    controller.addDownloadFromString(text);
    // The work the additions posted to the main thread (a few turns: some of it posts more).
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    const double addSeconds = static_cast<double>(adding.nsecsElapsed()) / 1e9;
    if (list.count() != count)
        fail("the list does not hold every address");
    const double listedMebibytes = statusMebibytes("VmRSS");
    const qsizetype saved = savedSessionCount(settingsPath);
    if (saved != count)
        fail("the saved session does not hold every address");

    // The queue runs, so a tick makes both of its passes.
    controller.setCurrentState(QW_RUNNING);
    QCoreApplication::processEvents();
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int tick = 0; tick < 7; ++tick) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMilliseconds();
        controller.everyOneSecond();
        // What the tick posted to the main thread is part of its cost.
        QCoreApplication::processEvents();
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
        wall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    // The main thread's own work between ticks: one second of the event loop with no tick in it.
    controller.oneSecondTick()->stop();
    QEventLoop idle;
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    const double idleStart = threadCpuMilliseconds();
    idle.exec();
    const double idleCpu = threadCpuMilliseconds() - idleStart;

    std::printf("count=%d\n", count);
    std::printf("add_seconds=%.4f\n", addSeconds);
    std::printf("saved_session=%lld\n", static_cast<long long>(saved));
    std::printf("tick_ms=%.3f\n", median(wall));
    std::printf("tick_cpu_ms=%.3f\n", median(cpu));
    std::printf("tick_max_ms=%.3f\n", *std::max_element(wall.begin(), wall.end()));
    std::printf("between_ticks_cpu_ms=%.3f\n", idleCpu);
    std::printf("rss_listed_mib=%.1f\n", listedMebibytes);
    std::printf("rss_peak_mib=%.1f\n", statusMebibytes("VmHWM"));
    if (std::getenv("QUEUE_SCALE_EVERY_TICK"))
        for (size_t tick = 0; tick < wall.size(); ++tick)
            std::printf("tick_%zu_ms=%.3f\n", tick, wall[tick]);
    std::fflush(stdout);
    // One download is still being readied on its own thread; nothing of it needs to be kept.
    PKLogging::shutdownLogging();
    std::_Exit(0);
}
