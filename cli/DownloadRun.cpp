#include "cli/DownloadRun.h"

#include "cli/TerminalPrompts.h"
#include "cli/TerminalText.h"
#include "common/ErrorDomains.h"
#include "common/States.h"
#include "credentials/AuthenticationManager.h"
#include "engine/RemoteFile.h"
#include "input/PKStringURL.h"
#include "platform/UserDefaults.h"
#include "queue/PKQueueScheduler.h"
#include "window/QueueWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace plovik {

namespace {

void printError(const QString& text) {
    std::fprintf(stderr, "plovik-cli: %s\n", TerminalText::utf8(text).constData());
    std::fflush(stderr);
}

TerminalDisplay::Mode displayMode(const CliArguments& arguments) {
    if (arguments.quiet)
        return TerminalDisplay::Mode::Quiet;
    return ::isatty(STDOUT_FILENO) ? TerminalDisplay::Mode::Live : TerminalDisplay::Mode::Plain;
}

// The addresses of the command line and of -i FILE, one per line, blank lines left out.
std::optional<QStringList> readAddresses(const CliArguments& arguments) {
    QStringList lines = arguments.operands;
    if (!arguments.inputFile.isEmpty()) {
        QFile file;
        const bool opened =
            arguments.inputFile == QStringLiteral("-")
                ? file.open(stdin, QIODevice::ReadOnly | QIODevice::Text)
                : (file.setFileName(arguments.inputFile), file.open(QIODevice::ReadOnly | QIODevice::Text));
        if (!opened) {
            printError(QStringLiteral("cannot read %1: %2").arg(arguments.inputFile, file.errorString()));
            return std::nullopt;
        }
        QTextStream stream(&file);
        QString line;
        while (stream.readLineInto(&line))
            lines.append(line);
    }
    QStringList addresses;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            addresses.append(line.trimmed());
    }
    return addresses;
}

} // namespace

DownloadRun::DownloadRun(CliArguments arguments, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), policy_(arguments_.retries) {
    display_ = std::make_unique<TerminalDisplay>(displayMode(arguments_));
    const bool interactive = ::isatty(STDIN_FILENO) && arguments_.inputFile != QStringLiteral("-");
    prompts_ = std::make_shared<TerminalPrompts>(interactive);
    prompts_->setAroundQuestion([this](bool asking) {
        if (asking)
            display_->stepAside();
    });
    AuthenticationManager::sharedManager().promptController().setView(prompts_);

    QueueWindowController::Services services;
    services.folderChooser = prompts_;
    services.userInput = prompts_.get();
    services.persistsSession = arguments_.command == CliArguments::Command::Queue;
    services.concurrency = arguments_.parallel;
    controller_ = std::make_unique<QueueWindowController>(list_, *display_, std::move(services));
    display_->attach(list_, [this] { return controller_->schedulerIsActive(); });
    display_->setOnHTMLPage([this](const RemoteFilePtr& file) { policy_.giveUp(file->identity()); });
}

DownloadRun::~DownloadRun() = default;

std::optional<int> DownloadRun::start() {
    if (arguments_.command == CliArguments::Command::Queue) {
        if (const std::optional<int> status = lockSavedQueue())
            return status;
    }
    controller_->windowDidLoad();
    connect(controller_->oneSecondTick(), &QTimer::timeout, this, &DownloadRun::tick);
    // The run may be over as soon as its last download ends, not only at the next tick.
    connect(&list_, &RemoteFilesArrayController::allChildStatesChanged, this,
            [this] { coalescedTick_.request(); });

    std::optional<int> status;
    if (arguments_.command == CliArguments::Command::Resume)
        status = addBundles();
    else
        status = addAddresses();
    if (status)
        return status;

    controller_->setCurrentState(QW_RUNNING);
    // The first pass now rather than in a second.
    QTimer::singleShot(0, this, [this] {
        controller_->everyOneSecond();
        tick();
    });
    return std::nullopt;
}

std::optional<int> DownloadRun::lockSavedQueue() {
    const QString folder = QFileInfo(UserDefaults::standard().filePath()).absolutePath();
    QDir().mkpath(folder);
    queueLock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/saved-queue.lock"));
    queueLock_->setStaleLockTime(0);
    if (queueLock_->tryLock(0))
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString application;
    queueLock_->getLockInfo(&pid, &host, &application);
    printError(
        QStringLiteral("the saved queue is in use by another plovik-cli (process %1); try again when it "
                       "has finished")
            .arg(pid));
    return 1;
}

std::optional<int> DownloadRun::addAddresses() {
    const std::optional<QStringList> addresses = readAddresses(arguments_);
    if (!addresses)
        return 2;
    for (const QString& address : *addresses) {
        const PKStringURL candidate(address);
        if (!candidate.isSupported() || candidate.formattedURL().isEmpty()) {
            printError(QStringLiteral("\"%1\" is not a download address (they start with http:// https:// "
                                      "ftp:// or sftp://)")
                           .arg(address));
            return 2;
        }
    }
    std::optional<QUrl> directory;
    if (!arguments_.directory.isEmpty() || arguments_.command == CliArguments::Command::Get) {
        const QString path = QDir::current().absoluteFilePath(
            arguments_.directory.isEmpty() ? QStringLiteral(".") : arguments_.directory);
        if (!QDir().mkpath(path)) {
            printError(QStringLiteral("cannot create the folder %1").arg(path));
            return 1;
        }
        directory = QUrl::fromLocalFile(QDir::cleanPath(path) + QLatin1Char('/'));
    }
    display_->setAddSheetOverrides(directory, arguments_.connections);
    if (!addresses->isEmpty())
        controller_->addDownloadFromString(addresses->join(QLatin1Char('\n')));
    return std::nullopt;
}

std::optional<int> DownloadRun::addBundles() {
    QList<QUrl> bundles;
    for (const QString& operand : arguments_.operands)
        bundles.append(QUrl::fromLocalFile(QFileInfo(operand).absoluteFilePath()));
    controller_->addDownloadFromBundleFiles(bundles);
    // A bundle that cannot be read will not get any better by retrying it.
    for (const RemoteFilePtr& file : list_.content()) {
        if (file->currentState() == RF_FAILED) {
            printError(QStringLiteral("cannot continue %1: %2")
                           .arg(file->bundlePath().toLocalFile(), file->error().localizedDescription()));
            policy_.giveUp(file->identity());
        }
    }
    return std::nullopt;
}

void DownloadRun::tick() {
    if (done_)
        return;
    for (const QString& identity : policy_.observe(list_.content())) {
        for (const RemoteFilePtr& file : list_.content()) {
            if (file->identity() == identity)
                display_->printMessage(
                    QStringLiteral("plovik-cli: giving up on %1 after %2 failures in a row: %3")
                        .arg(nameOf(*file))
                        .arg(policy_.failuresInARow(identity))
                        .arg(file->error().localizedDescription()),
                    true);
        }
    }
    if (policy_.isSettled(list_.content()))
        finish();
}

QString DownloadRun::nameOf(const RemoteFile& file) const {
    const QString name = file.displayName();
    return name.isEmpty() ? file.URL().toDisplayString(QUrl::RemovePassword) : name;
}

void DownloadRun::printOutcome() {
    display_->keepFrame();
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
    for (const RemoteFilePtr& file : list_.content()) {
        const QByteArray name = TerminalText::utf8(nameOf(*file));
        const QByteArray path = TerminalText::utf8(file->finalFilePath().toLocalFile());
        if (file->currentState() == RF_SUCCEEDED &&
            file->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists)) {
            ++skipped;
            std::fprintf(stdout, "Skipped %s: already downloaded, %s is already there\n", name.constData(),
                         path.constData());
        } else if (file->currentState() == RF_SUCCEEDED) {
            ++downloaded;
            std::fprintf(stdout, "Finished %s -> %s\n", name.constData(), path.constData());
        } else {
            ++failed;
            std::fprintf(stderr, "Failed %s: %s\n", TerminalText::utf8(nameOf(*file)).constData(),
                         TerminalText::utf8(file->error() ? file->error().localizedDescription()
                                                          : QStringLiteral("gave up"))
                             .constData());
        }
    }
    if (skipped > 0)
        std::fprintf(stdout, "%d downloaded, %d skipped (already downloaded), %d failed\n", downloaded,
                     skipped, failed);
    std::fflush(stdout);
    std::fflush(stderr);
}

void DownloadRun::finish() {
    done_ = true;
    // A readying job may still be handing its failure to the user (a web page's message).
    waitForReadying();
    if (list_.count() == 0 && !arguments_.quiet)
        display_->printMessage(QStringLiteral("Nothing to download: the queue is empty."), false);
    const bool allSucceeded = list_.succeededJobs() == list_.count();
    // The last states, which may have come after the last tick.
    display_->updateTransferStatus();
    printOutcome();
    if (arguments_.command == CliArguments::Command::Queue)
        controller_->saveUIState();
    emit finished(allSucceeded ? 0 : 1);
}

int DownloadRun::interrupt() {
    done_ = true;
    waitForReadying();
    display_->redraw();
    display_->keepFrame();
    controller_->saveAllProgress();
    if (arguments_.command == CliArguments::Command::Queue)
        controller_->saveUIState();
    std::fprintf(stderr, "plovik-cli: interrupted; the progress is saved, run the same command again to "
                         "continue\n");
    std::fflush(stderr);
    return 130;
}

// A download being readied has a bundle whose progress file is still empty until its preparation
// ends; leaving now would make that bundle unreadable at the next start. The readying queue is
// given a few seconds to reach a mark queued behind its current work, the event loop turning
// meanwhile for the prompts and state changes that work hands to the main thread.
void DownloadRun::waitForReadying() {
    auto reached = std::make_shared<std::atomic<bool>>(false);
    PKQueueScheduler::readyingQueue().async([reached] { reached->store(true); });
    QElapsedTimer waited;
    waited.start();
    while (!reached->load() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace plovik
