/*
 * Sets up the surroundings the queue benchmarks run in and gives them their measuring tools.
 * Constructing the fixture starts logging and libcurl, then fills the settings. Addresses built on
 * the silent port keep downloads waiting while CPU time and memory are read. Checks that fail here
 * end the process through fail().
 */
#include "bench/support/QueueBench.h"

#include "engine/CurlEasy.h"
#include "platform/ApplicationDefaults.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsKeys.h"
#include "shell/logging/PKLogging.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>

namespace plovik::bench {

namespace {

// Logging and libcurl first, as at launch; the folder must exist before the settings go into it.
QString settingsFileIn(const QTemporaryDir& work) {
    if (!work.isValid())
        fail("cannot make a temporary folder");
    PKLogging::initializeLogging();
    CurlEasy::globalInit();
    return work.filePath(QStringLiteral("plovik.conf"));
}

} // namespace

QueueBench::QueueBench()
    : defaults_(settingsFileIn(work_)), auth_(std::make_shared<MemoryKeychain>(), defaults_) {
    ApplicationDefaults::registerIn(defaults_);
    QDir(work_.path()).mkpath(QStringLiteral("Downloads"));
    defaults_.setObject(SettingsKey::defaultDirectory(), work_.filePath(QStringLiteral("Downloads")));
    defaults_.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
}

void fail(const char* message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message);
    PKLogging::shutdownLogging();
    // Skips destructors and exit handlers, so a thread still waiting on the network cannot hold up
    // the end.
    std::_Exit(1);
}

int silentPort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel pick a free one, which getsockname() then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("cannot listen on 127.0.0.1");
    // The listener stays open on purpose: closing it would make connections be refused at once
    // instead of left waiting.
    return ntohs(address.sin_port);
}

QString addresses(int count, int port, const QString& folder, const QString& extension) {
    QStringList lines;
    lines.reserve(count);
    // The number is padded to five digits: 7 gives file-00007, while 100000 simply takes six.
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("http://127.0.0.1:%1/%2/file-%3.%4")
                         .arg(port)
                         .arg(folder)
                         .arg(i, 5, 10, QLatin1Char('0'))
                         .arg(extension));
    return lines.join(QLatin1Char('\n'));
}

double statusMebibytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not just its beginning.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel reports kB, so "VmRSS: 20480 kB" yields 20.0.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's samples keep their order. An even count takes the upper
// middle value (1, 2, 3, 4 gives 3); the list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace plovik::bench
