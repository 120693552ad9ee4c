// Downloads one URL with the engine and prints wall time, throughput, CPU seconds and peak
// memory of the process as one line:
//   engine_bench URL CONNECTIONS FOLDER [CA_FILE]
// The finished file is left in FOLDER for the caller to check.

#include "engine/CURLRemoteFile.h"
#include "engine/CurlEasy.h"
#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace plovik;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Whole seconds and microseconds become one figure: 1 s and 250000 µs give 1.25.
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    // RUSAGE_SELF covers all threads of the process, so work done off the calling thread counts
    // too.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, which is why the report divides it by 1024 once for MiB.
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s URL CONNECTIONS FOLDER [CA_FILE]\n", argv[0]);
        return 2;
    }
    // Declared first in main, so the temporary folder outlives the application object. The
    // variable is set before the settings are first asked for below.
    QTemporaryDir settings;
    qputenv("PLOVIK_CONFIG_DIR", settings.path().toUtf8());
    QCoreApplication app(argc, argv);
    ApplicationDefaults::registerIn(UserDefaults::standard());
    if (argc > 4)
        CurlEasy::setCertificateAuthorityFile(QString::fromLocal8Bit(argv[4]));

    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const quint64 connections = QByteArray(argv[2]).toULongLong();
    auto download =
        CURLRemoteFile::create(url, connections, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3])));

    // The worker writes these three and main reads them only after join(), so they need no lock.
    // The status stays 1 unless the download succeeds.
    int status = 1;
    double wall = 0;
    double cpu = 0;
    // Both engine calls block, so they run on a thread of their own while the main thread turns
    // the event loop.
    std::thread worker([&] {
        Error error;
        if (!download->makeReadyAndBlock(nullptr, &error)) {
            std::fprintf(stderr, "preparation failed: %s\n",
                         error.localizedDescription().toLocal8Bit().constData());
        } else {
            // Taken after the preparation has succeeded, so wall and CPU time cover the download
            // alone.
            const double cpuBefore = cpuSeconds();
            const auto started = std::chrono::steady_clock::now();
            const bool done = download->downloadAndBlock();
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            cpu = cpuSeconds() - cpuBefore;
            if (done)
                status = 0;
            else
                std::fprintf(stderr, "download failed: %s\n",
                             download->error().localizedDescription().toLocal8Bit().constData());
        }
        // Queued to the main thread rather than called here: if the worker ends before exec() has
        // started, the event waits for the loop, whereas a direct exit() would be lost. It is
        // posted on failure too, or main would never return.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    if (status == 0) {
        // For example, 104857600 bytes are 100 MiB, and in 4 s that prints as 25.0 MiB/s.
        const double mib = static_cast<double>(download->fileSize()) / (1024.0 * 1024.0);
        std::printf("connections=%llu bytes=%lld wall_s=%.3f throughput_MiB_s=%.1f cpu_s=%.3f "
                    "peak_rss_MiB=%.1f file=%s\n",
                    static_cast<unsigned long long>(connections),
                    static_cast<long long>(download->fileSize()), wall, mib / wall, cpu,
                    static_cast<double>(peakKilobytes()) / 1024.0,
                    download->finalFilePath().toLocalFile().toLocal8Bit().constData());
    }
    return status;
}
