// plovik-cli: the terminal front end. Downloads addresses, continues bundles, runs the saved queue,
// prints a bundle's progress and computes digests.

#include "cli/BundleInspector.h"
#include "cli/CliArguments.h"
#include "cli/DownloadRun.h"
#include "cli/HashCommand.h"
#include "cli/SignalWatcher.h"
#include "credentials/AuthenticationManager.h"
#include "engine/CurlEasy.h"
#include "engine/TransferRateLimits.h"
#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"
#include "shell/logging/PKLogging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstdlib>

// g++ names a sanitizer build with __SANITIZE_ADDRESS__ or __SANITIZE_THREAD__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLOVIK_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLOVIK_SANITIZED_BUILD 1
#endif
#endif

using namespace plovik;

namespace {

int inspect(const CliArguments& arguments) {
    Error error;
    const QUrl bundle = QUrl::fromLocalFile(QFileInfo(arguments.operands.first()).absoluteFilePath());
    const std::optional<QByteArray> json = BundleInspector::inspect(bundle, &error);
    if (!json) {
        std::fprintf(stderr, "plovik-cli: %s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    std::fwrite(json->constData(), 1, static_cast<size_t>(json->size()), stdout);
    return 0;
}

int download(const CliArguments& arguments, QCoreApplication& app) {
    DownloadRun run(arguments);
    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app,
                     [&run, &app](int signalNumber) { app.exit(run.interrupt(signalNumber)); });
    QObject::connect(&signalWatcher, &SignalWatcher::windowResized, &run, &DownloadRun::windowResized);
    QObject::connect(&run, &DownloadRun::finished, &app, [&app](int status) { app.exit(status); });
    if (const std::optional<int> status = run.start())
        return *status;
    const int status = app.exec();
    // The transfers end and their threads are joined before the run and the application go.
    run.shutDown();
    return status;
}

// --cacert wins over the environment's certificate authorities, which the engine reads itself.
void chooseCertificateAuthorities(const CliArguments& arguments) {
    if (!arguments.caFile.isEmpty())
        CurlEasy::setCertificateAuthorityFile(QFileInfo(arguments.caFile).absoluteFilePath());
}

// Everything a command leaves is written by the time it returns: its files closed and in place,
// its progress saved, its passwords in the keyring. What follows is the settings (when one
// changed), the log and the two streams; then the process ends without the teardown the kernel
// does anyway (threads waiting for work, libraries, Qt's objects). A sanitizer build ends through
// main instead: the leak check and the exit status of a found race come at the exit.
int end(int status) {
    UserDefaults::standard().synchronizeIfChanged();
    PKLogging::shutdownLogging();
    std::fflush(stdout);
    std::fflush(stderr);
#if !defined(PLOVIK_SANITIZED_BUILD)
    std::_Exit(status);
#endif
    return status;
}

int transfer(const CliArguments& parsed, QCoreApplication& app) {
    CurlEasy::globalInit();
    chooseCertificateAuthorities(parsed);
    CurlEasy::setUsesNetrc(parsed.netrc);
    ApplicationDefaults::registerIn(UserDefaults::standard());
    TransferRateLimits::shared().applyDefaults(UserDefaults::standard());
    if (parsed.limitRate)
        TransferRateLimits::shared().setPerDownloadLimit(*parsed.limitRate);
    const int status = download(parsed, app);
    // A password the user asked to keep reaches the keyring first (bounded, for one that hangs).
    AuthenticationManager::sharedManager().waitForKeychainSaves(std::chrono::seconds(5));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) must fail the write with EFBIG, reported as a write failure of
    // the download, instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plovik"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    const CliArguments parsed = CliArguments::parse(arguments);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "plovik-cli: %s\n\n%s", qPrintable(parsed.error),
                     qPrintable(CliArguments::usage(parsed.command)));
        return 2;
    }
    switch (parsed.command) {
    case CliArguments::Command::Help:
        std::fputs(qPrintable(CliArguments::usage(parsed.helpTopic)), arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? 2 : 0;
    case CliArguments::Command::Version:
        std::fputs(qPrintable(CliArguments::version()), stdout);
        return 0;
    default:
        break;
    }

    // Before any command, so that what the subsystems log goes to the log, not the terminal.
    PKLogging::initializeLogging();
    switch (parsed.command) {
    case CliArguments::Command::Inspect:
        return end(inspect(parsed));
    case CliArguments::Command::Hash:
        return end(HashCommand::run(parsed));
    default:
        return end(transfer(parsed, app));
    }
}
