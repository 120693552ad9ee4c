// A race of our own inside a slot that a QTimer calls, on purpose: a worker thread and the
// timer's slot both write one counter without a lock. The slot's frames lie under Qt Core's
// event dispatch, so a suppression that named Qt Core as a whole would silence this report.
// The test built from this program passes only when ThreadSanitizer, given the project's
// suppressions, reports the race in timerSlotThatRaces.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <thread>

namespace {

long unguardedCount = 0;

[[gnu::noinline]] void workerThatRaces() {
    for (int i = 0; i < 100; ++i)
        ++unguardedCount;
}

[[gnu::noinline]] void timerSlotThatRaces() {
    ++unguardedCount;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::thread worker(workerThatRaces);
    QTimer timer;
    timer.setInterval(5);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        timerSlotThatRaces();
        if (++ticks == 20)
            QCoreApplication::quit();
    });
    timer.start();
    const int status = QCoreApplication::exec();
    worker.join();
    std::printf("no race was reported\n");
    return status;
}
