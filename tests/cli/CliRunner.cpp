/*
 * Runs the command-line tool as a child process and collects its exit code and output. A whole run
 * starts the process, feeds and closes its input, then waits for the end; tests that need to act
 * while it runs can call the start and finish steps themselves. Inspecting a bundle is such a run
 * with its output parsed as JSON.
 */
#include "tests/cli/CliRunner.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace plovik::test {

CliRunner::CliRunner() = default;

QProcessEnvironment CliRunner::environment() const {
    return home_.environment();
}

std::unique_ptr<QProcess> CliRunner::start(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setWorkingDirectory(downloads());
    process->start(QStringLiteral(PLOVIK_CLI_PATH), arguments);
    EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
    return process;
}

CliResult CliRunner::finish(QProcess& process, int timeoutMs) {
    CliResult result;
    // Waiting in the event loop, not in a blocking call, lets other Qt events of the test be
    // handled meanwhile.
    result.finished = waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash and a kill after the timeout both give -1; finished is true for the crash and false
    // for the timeout.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

CliResult CliRunner::run(const QStringList& arguments, int timeoutMs, const QByteArray& input) {
    const std::unique_ptr<QProcess> process = start(arguments);
    if (!input.isEmpty())
        process->write(input);
    // Without the end of input, a child that reads standard input to its end would wait until the
    // timeout.
    process->closeWriteChannel();
    return finish(*process, timeoutMs);
}

QJsonObject CliRunner::inspect(const QString& bundle) {
    const CliResult result = run({QStringLiteral("inspect"), bundle}, 20000);
    if (result.exitCode != 0)
        return {};
    // Output that isn't a JSON object also gives an empty object.
    return QJsonDocument::fromJson(result.out.toUtf8()).object();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    return spinUntil(done, std::chrono::milliseconds(timeoutMs));
}

} // namespace plovik::test
