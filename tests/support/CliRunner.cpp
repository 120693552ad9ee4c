/*
 * Runs the command line program as a child process in the runner's own home and collects what it
 * printed and how it ended. run() is start() followed by finish(); a test that wants to act on the
 * child while it runs calls the two itself. limitFileSize() only stores its values, so it counts
 * for children started after it. The functions at the end read the byte ranges of a saved progress
 * document and compare them with the offsets at which requests began.
 */
#include "tests/support/CliRunner.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace plovik::test {

namespace {

// Keeps what the child printed from driving the terminal that shows the test's output.
QString visible(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        // Line feeds and tabs stay, to keep the layout; other characters below 0x20 become text,
        // so an escape (27) is shown as \x1b.
        if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// The plovik-cli of this build tree, or the one PLOVIK_CLI_UNDER_TEST names, so that the suite
// can drive a program built another way (the ThreadSanitizer build does not build the suite).
QString programUnderTest() {
    const QString chosen = qEnvironmentVariable("PLOVIK_CLI_UNDER_TEST");
    return chosen.isEmpty() ? QStringLiteral(PLOVIK_CLI_PATH) : chosen;
}

} // namespace

std::string CliRun::describe() const {
    QString text;
    if (!finished)
        text = QStringLiteral("did not end in time");
    else if (crashed)
        text = QStringLiteral("ended by a signal");
    else
        text = QStringLiteral("exit code %1").arg(exitCode);
    return (text + QStringLiteral("\n--- standard output:\n") + visible(out.right(4000)) +
            QStringLiteral("\n--- standard error:\n") + visible(err.right(8000)))
        .toStdString();
}

CliRunner::CliRunner() = default;

void CliRunner::limitFileSize(qint64 bytes, bool ignoreSignal) {
    fileSizeLimit_ = bytes;
    ignoreFileSizeSignal_ = ignoreSignal;
}

QProcessEnvironment CliRunner::environment() const {
    return home_.environment();
}

std::unique_ptr<QProcess> CliRunner::start(const QStringList& arguments, const QByteArray& input) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setWorkingDirectory(downloads());
    if (fileSizeLimit_) {
        const auto limit = static_cast<rlim_t>(*fileSizeLimit_);
        const bool ignoreSignal = ignoreFileSizeSignal_;
        // Runs in the child between fork and exec, so it does little more than two system calls,
        // on copies captured by value. Both settings survive the exec. With SIGXFSZ ignored a
        // write past the limit fails with EFBIG instead of ending the program.
        process->setChildProcessModifier([limit, ignoreSignal] {
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            if (ignoreSignal)
                ::signal(SIGXFSZ, SIG_IGN);
        });
    }
    process->start(programUnderTest(), arguments);
    EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
    if (!input.isEmpty())
        process->write(input);
    // QProcess closes the channel once the pending input is written. Without input the child gets
    // the end of file at once and cannot wait for more.
    process->closeWriteChannel();
    return process;
}

CliRun CliRunner::finish(QProcess& process, std::chrono::milliseconds timeout) {
    CliRun result;
    // Spinning the event loop, rather than blocking, lets server objects in this thread go on
    // answering the child.
    result.finished = spinUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    // The kill makes a late child look crashed, with exit code -1. finished stays false, and
    // describe() looks at that first to tell the two apart.
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

CliRun CliRunner::run(const QStringList& arguments, std::chrono::milliseconds timeout,
                      const QByteArray& input) {
    const std::unique_ptr<QProcess> process = start(arguments, input);
    return finish(*process, timeout);
}

QJsonObject CliRunner::inspect(const QString& bundle) {
    const CliRun result = run({QStringLiteral("inspect"), bundle}, std::chrono::seconds(30));
    // An empty object is the answer for a failed run, and also for output that is no JSON object.
    if (result.exitCode != 0)
        return {};
    return QJsonDocument::fromJson(result.out.toUtf8()).object();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    return spinUntil(done, std::chrono::milliseconds(timeoutMs));
}

void signalProcess(QProcess& process, int sig) {
    ::kill(static_cast<pid_t>(process.processId()), sig);
}

QList<SavedRange> savedRanges(const QJsonObject& progress) {
    // A missing list gives no ranges and a missing number reads as 0; neither is reported here.
    QList<SavedRange> ranges;
    for (const QJsonValue& value : progress.value(QStringLiteral("ranges")).toArray()) {
        const QJsonObject range = value.toObject();
        ranges.append({range.value(QStringLiteral("lowerBound")).toInteger(),
                       range.value(QStringLiteral("offset")).toInteger(),
                       range.value(QStringLiteral("upperBound")).toInteger()});
    }
    return ranges;
}

// Gives an empty text when the requests fit the saved state, otherwise the first mismatch. For a
// range with lower bound 0, offset 40 and upper bound 100 some request must start at 40. One more
// at 70 is fine, as 40 to 99 are still unsaved, but one at 30 is a fault.
QString continuationFault(const QList<SavedRange>& saved, const QList<qint64>& starts) {
    for (const SavedRange& range : saved)
        if (range.offset < range.upper && !starts.contains(range.offset))
            return QStringLiteral("no request went on at %1").arg(range.offset);
    for (qint64 start : starts) {
        const bool unsaved = std::any_of(saved.begin(), saved.end(), [start](const SavedRange& range) {
            return start >= range.offset && start < range.upper;
        });
        if (!unsaved)
            return QStringLiteral("a request asked again for saved bytes at %1").arg(start);
    }
    return {};
}

} // namespace plovik::test
