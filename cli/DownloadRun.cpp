#include "cli/DownloadRun.h"

#include "cli/SignalWatcher.h"
#include "cli/TerminalPrompts.h"
#include "cli/TerminalText.h"
#include "common/ErrorDomains.h"
#include "common/States.h"
#include "credentials/AuthenticationManager.h"
#include "engine/CURLRemoteFile.h"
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <utility>

namespace plovik {

namespace {

void printError(const QString& text) {
    std::fprintf(stderr, "plovik-cli: %s\n", TerminalText::utf8(text).constData());
    std::fflush(stderr);
}

TerminalDisplay::Mode displayMode(const CliArguments& arguments) {
    if (arguments.quiet)
        return TerminalDisplay::Mode::Quiet;
    return ::isatty(STDERR_FILENO) ? TerminalDisplay::Mode::Live : TerminalDisplay::Mode::Plain;
}

// Whether questions can be answered: standard input is a terminal, not the list of addresses.
bool answersOnTheTerminal(const CliArguments& arguments) {
    return ::isatty(STDIN_FILENO) && arguments.inputFile != QStringLiteral("-");
}

// The line with the password of its user part, if it has one, replaced by "****", whether or not
// the line is a valid address.
QString maskedLine(const QString& line) {
    const qsizetype separator = line.indexOf(QStringLiteral("://"));
    const qsizetype start = separator < 0 ? 0 : separator + 3;
    const qsizetype slash = line.indexOf(u'/', start);
    const qsizetype at = line.lastIndexOf(u'@', slash < 0 ? -1 : slash);
    if (at < start)
        return line;
    const qsizetype colon = line.indexOf(u':', start);
    if (colon < 0 || colon > at)
        return line;
    return line.left(colon + 1) + QStringLiteral("****") + line.mid(at);
}

// Why the line cannot be downloaded; empty when it can.
QString refusalOf(const QString& address) {
    const PKStringURL candidate(address);
    if (!candidate.isSupported() || candidate.formattedURL().isEmpty())
        return QStringLiteral("\"%1\" is not a download address (they start with http:// https:// ftp:// or "
                              "sftp://)")
            .arg(maskedLine(address));
    const QString scheme = candidate.scheme().value_or(QString());
    const bool fileTransfer = scheme == QStringLiteral("ftp") || scheme == QStringLiteral("sftp");
    if (fileTransfer && candidate.path().value_or(QStringLiteral("/")).endsWith(u'/'))
        return QStringLiteral("%1 is a folder, not a file; give the address of a file in it")
            .arg(candidate.formattedURL().toDisplayString(QUrl::RemovePassword));
    return {};
}

// The addresses of -i FILE: blank lines and lines starting with "#" are passed over, a line that
// is not an address is reported with its number and left out (skipped counts them).
std::optional<QStringList> readInputFile(const QString& path, int& skipped) {
    QFile file;
    const bool opened = path == QStringLiteral("-")
                            ? file.open(stdin, QIODevice::ReadOnly | QIODevice::Text)
                            : (file.setFileName(path), file.open(QIODevice::ReadOnly | QIODevice::Text));
    if (!opened) {
        printError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QString name = path == QStringLiteral("-") ? QStringLiteral("standard input") : path;
    QTextStream stream(&file);
    QStringList addresses;
    QString line;
    for (int number = 1; stream.readLineInto(&line); ++number) {
        const QString address = line.trimmed();
        if (address.isEmpty() || address.startsWith(u'#'))
            continue;
        const QString refusal = refusalOf(address);
        if (refusal.isEmpty()) {
            addresses.append(address);
            continue;
        }
        printError(QStringLiteral("%1:%2: %3; line skipped").arg(name).arg(number).arg(refusal));
        ++skipped;
    }
    return addresses;
}

QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

} // namespace

DownloadRun::DownloadRun(CliArguments arguments, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)),
      policy_(arguments_.retries, answersOnTheTerminal(arguments_)) {
    display_ = std::make_unique<TerminalDisplay>(displayMode(arguments_));
    const bool interactive = answersOnTheTerminal(arguments_);
    prompts_ = std::make_shared<TerminalPrompts>(interactive);
    prompts_->setAroundQuestion([this](bool asking) {
        if (asking)
            display_->stepAside();
        // A question cut short by an interrupt: nothing more is readied while the run saves and
        // ends (the readying job that asked goes on as soon as this returns).
        else if (SignalWatcher::terminationPending() && controller_->scheduler())
            controller_->scheduler()->requestStop();
    });
    AuthenticationManager::sharedManager().promptController().setView(prompts_);

    QueueWindowController::Services services;
    services.folderChooser = prompts_;
    services.userInput = prompts_.get();
    services.persistsSession = arguments_.command == CliArguments::Command::Queue;
    services.concurrency = arguments_.parallel;
    controller_ = std::make_unique<QueueWindowController>(list_, *display_, std::move(services));
    display_->attach(list_);
    display_->setWillRetry([this](const RemoteFile& file) { return policy_.willRetry(file); });
    display_->setOnHTMLPage([this](const RemoteFilePtr& file) { policy_.giveUp(file->identity()); });
    elapsed_.start();
}

DownloadRun::~DownloadRun() {
    shutDown();
}

void DownloadRun::shutDown() {
    controller_->shutDown();
}

std::optional<int> DownloadRun::start() {
    if (arguments_.command == CliArguments::Command::Queue) {
        if (const std::optional<int> status = lockSavedQueue())
            return status;
    }
    std::optional<QString> password;
    if (!arguments_.user.isEmpty()) {
        if (!prompts_->isInteractive()) {
            printError(
                QStringLiteral("-u needs a terminal to ask the password on; without one, give it in the "
                               "address (scheme://USER:PASSWORD@host/...) or in ~/.netrc with --netrc"));
            return 2;
        }
        password = prompts_->askPassword(QStringLiteral("Password for %1: ").arg(arguments_.user));
        if (!password)
            return 1;
    }
    controller_->windowDidLoad();
    connect(controller_->oneSecondTick(), &QTimer::timeout, this, &DownloadRun::tick);
    readyingWait_.setInterval(10);
    connect(&readyingWait_, &QTimer::timeout, this, &DownloadRun::tick);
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
    // Kept for this run only: never in the keyring, a bundle or the log.
    if (password) {
        for (const RemoteFilePtr& file : list_.content())
            AuthenticationManager::sharedManager().cacheResultForService(
                AuthenticationManager::getServiceNameFromURL(file->URL()), arguments_.user, *password);
    }

    controller_->setCurrentState(QW_RUNNING);
    // The first pass now rather than in a second.
    QTimer::singleShot(0, this, [this] {
        controller_->everyOneSecond();
        tick();
    });
    return std::nullopt;
}

std::optional<int> DownloadRun::lockSavedQueue() {
    if (controller_->lockSavedSession())
        return std::nullopt;
    printError(
        QStringLiteral("the saved queue is in use by another Plovik program (process %1); try again when it "
                       "has finished")
            .arg(controller_->savedSessionOwner()));
    return 1;
}

std::optional<int> DownloadRun::addAddresses() {
    for (const QString& address : arguments_.operands) {
        const QString refusal = refusalOf(address);
        if (!refusal.isEmpty()) {
            printError(refusal);
            return 2;
        }
    }
    QStringList addresses;
    for (const QString& address : arguments_.operands)
        addresses.append(address.trimmed());
    if (!arguments_.inputFile.isEmpty()) {
        const std::optional<QStringList> listed = readInputFile(arguments_.inputFile, skippedLines_);
        if (!listed)
            return 2;
        addresses += *listed;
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
    if (!addresses.isEmpty())
        controller_->addDownloadFromString(addresses.join(QLatin1Char('\n')));
    // The one address's record is made by now; its readying and transfer are still to come. A
    // file that fails its check is kept under the name -o gives, as a good one would be.
    if (arguments_.checksum) {
        for (const RemoteFilePtr& file : list_.content()) {
            if (auto* download = dynamic_cast<CURLRemoteFile*>(file.get())) {
                download->setExpectedDigest(arguments_.checksum);
                if (!arguments_.outputFile.isEmpty())
                    download->setBadFileBase(outputPath());
            }
        }
    }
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
            if (file->identity() == identity && file->currentState() == RF_FAILED)
                announceGivingUp(*file);
        }
    }
    if (!policy_.isSettled(list_.content()))
        return;
    if (readyingStillEnding()) {
        readyingWait_.start();
        return;
    }
    readyingWait_.stop();
    done_ = true;
    // Queued behind the last steps the readying jobs handed to this thread (a web page's message,
    // an error), which were queued before the jobs ended.
    QMetaObject::invokeMethod(this, &DownloadRun::finish, Qt::QueuedConnection);
}

// A download being readied has a bundle whose progress file is still empty until its preparation
// ends, and a failed readying may still be handing its failure to the user (a web page's message,
// a cancelled question): the run ends once every readying job of its scheduler has ended. The
// jobs end on their own (a probe gives up after 30 seconds, a question without a terminal is
// cancelled at once, one on the terminal is answered on this thread). The run waits for that in
// its own event loop, not in one nested inside a queued call: a nested loop would not deliver the
// steps the jobs queue for this thread meanwhile, and they would wait for each other.
bool DownloadRun::readyingStillEnding() const {
    const PKQueueScheduler* scheduler = controller_->scheduler();
    return scheduler && scheduler->hasReadyingJobs();
}

void DownloadRun::announceGivingUp(const RemoteFile& file) {
    const QString name = nameOf(file);
    const Error& error = file.error();
    if (FailurePolicy::isRefusedLogin(error)) {
        display_->printMessage(
            QStringLiteral("plovik-cli: %1 needs a user name and password that the server accepts (%2). "
                           "Passwords are not kept with a download: give them with -u USER, or in the "
                           "address (scheme://USER:PASSWORD@host/...).")
                .arg(name, error.localizedDescription()),
            true);
    } else if (policy_.failuresInARow(file.identity()) > 1) {
        display_->printMessage(QStringLiteral("plovik-cli: giving up on %1 after %2 failures in a row: %3")
                                   .arg(name)
                                   .arg(policy_.failuresInARow(file.identity()))
                                   .arg(error.localizedDescription()),
                               true);
    }
}

QString DownloadRun::nameOf(const RemoteFile& file) const {
    const QString name = file.displayName();
    return name.isEmpty() ? file.URL().toDisplayString(QUrl::RemoveUserInfo) : name;
}

QString DownloadRun::outputPath() const {
    return QDir::current().absoluteFilePath(arguments_.outputFile);
}

// With -o the finished file takes the name given, replacing a file of that name as curl does.
QString DownloadRun::placeFinishedFile(const RemoteFile& file) {
    const QString path = file.finalFilePath().toLocalFile();
    if (arguments_.outputFile.isEmpty())
        return path;
    const QString wanted = outputPath();
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(wanted).constData()) == 0)
        return wanted;
    printError(QStringLiteral("cannot name the file %1: %2; it stays as %3")
                   .arg(wanted, QString::fromLocal8Bit(std::strerror(errno)), path));
    misplaced_ = true;
    return path;
}

void DownloadRun::printOutcome() {
    display_->keepFrame();
    int downloaded = 0, skipped = 0, failed = 0;
    qint64 bytes = 0;
    for (const RemoteFilePtr& file : list_.content()) {
        const bool alreadyThere =
            file->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists);
        if (file->currentState() == RF_SUCCEEDED && alreadyThere) {
            // Not downloaded: its path stays off standard output, which lists downloaded files.
            ++skipped;
            std::fprintf(stderr, "Skipped %s: already downloaded, %s is already there\n",
                         TerminalText::utf8(nameOf(*file)).constData(),
                         TerminalText::utf8(file->finalFilePath().toLocalFile()).constData());
            continue;
        }
        if (file->currentState() == RF_SUCCEEDED) {
            ++downloaded;
            bytes += file->totalBytesDownloaded();
            std::fprintf(stdout, "%s\n", TerminalText::utf8(placeFinishedFile(*file)).constData());
            continue;
        }
        if (file->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists))
            ++skipped;
        else
            ++failed;
        std::fprintf(stderr, "Failed %s: %s\n", TerminalText::utf8(nameOf(*file)).constData(),
                     TerminalText::utf8(file->error() ? file->error().localizedDescription()
                                                      : QStringLiteral("gave up"))
                         .constData());
    }
    std::fflush(stdout);
    if (!arguments_.quiet) {
        const double seconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
        const auto speed = static_cast<qint64>(seconds > 0 ? static_cast<double>(bytes) / seconds : 0);
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("%1 downloaded, %2 skipped, %3 failed; %4 in %5 s (%6/s)")
                                    .arg(downloaded)
                                    .arg(skipped)
                                    .arg(failed)
                                    .arg(sizeText(bytes))
                                    .arg(seconds, 0, 'f', seconds < 10 ? 2 : 1)
                                    .arg(sizeText(speed))));
    }
    std::fflush(stderr);
}

void DownloadRun::finish() {
    if (std::exchange(ended_, true))
        return; // interrupted meanwhile
    if (list_.count() == 0 && !arguments_.quiet)
        display_->printMessage(QStringLiteral("Nothing to download: the queue is empty."), false);
    // The last states, which may have come after the last tick.
    display_->updateTransferStatus();
    printOutcome();
    const bool allSucceeded = list_.succeededJobs() == list_.count() && skippedLines_ == 0 && !misplaced_;
    if (arguments_.command == CliArguments::Command::Queue)
        controller_->saveUIState();
    emit finished(allSucceeded ? 0 : 1);
}

int DownloadRun::interrupt(int signalNumber) {
    done_ = true;
    ended_ = true;
    readyingWait_.stop();
    display_->redraw();
    display_->keepFrame();
    controller_->saveAllProgress();
    // Downloads not readied yet stay so: they are saved by their address.
    shutDown();
    if (arguments_.command == CliArguments::Command::Queue)
        controller_->saveUIState();
    std::fprintf(stderr, "plovik-cli: interrupted; the progress is saved, run the same command again to "
                         "continue\n");
    std::fflush(stderr);
    return 128 + signalNumber;
}

} // namespace plovik
