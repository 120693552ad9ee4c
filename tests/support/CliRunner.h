#pragma once

#include "tests/support/CliHome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace plovik::test {

// How a plovik-cli run ended, with everything it printed; describe() is meant for failure
// messages, so that a sanitizer report or a crash on the child's standard error is shown.
struct CliRun {
    bool finished = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QString out;
    QString err;

    std::string describe() const;
};

// Runs the built plovik-cli as a child process with its home, settings and XDG folders in a
// temporary folder of its own (one set per runner, so that one test's saved queue is not
// another's) and the test servers' keyring bus; the one runner of the program for every test.
// Downloads go to downloads(), the working folder of the child, unless a test says otherwise.
class CliRunner {
public:
    CliRunner();

    QString home() const { return home_.path(); }
    QString downloads() const { return home_.downloads(); }
    QString configFile() const { return home_.file(QStringLiteral("config/plovik.conf")); }
    QProcessEnvironment environment() const;

    // Later starts run under RLIMIT_FSIZE; with ignoreSignal the child ignores SIGXFSZ, so that
    // a write past the limit fails with EFBIG as a write to a full disk fails with ENOSPC.
    void limitFileSize(qint64 bytes, bool ignoreSignal);

    // Starts the program with input on its standard input, which is then closed.
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QByteArray& input = {});
    static CliRun finish(QProcess& process, std::chrono::milliseconds timeout = std::chrono::minutes(2));
    CliRun run(const QStringList& arguments, std::chrono::milliseconds timeout = std::chrono::minutes(2),
               const QByteArray& input = {});

    // `plovik-cli inspect`; an empty object when it fails.
    QJsonObject inspect(const QString& bundle);

private:
    CliHome home_;
    std::optional<qint64> fileSizeLimit_;
    bool ignoreFileSizeSignal_ = false;
};

// One range of a bundle as `plovik-cli inspect` prints it.
struct SavedRange {
    qint64 lower = 0;
    qint64 offset = 0;
    qint64 upper = 0;
};

// The ranges of an inspected progress file, in order.
QList<SavedRange> savedRanges(const QJsonObject& progress);

// Whether a run that went on from the saved ranges asked for the right bytes (the first bytes of
// its ranged requests in starts): every unfinished range from its offset, and nothing a saved
// offset covers (ranges split off during the run start inside an unfinished range's rest).
// Empty when it did, else what was wrong.
QString continuationFault(const QList<SavedRange>& saved, const QList<qint64>& starts);

// Sends sig to the running child.
void signalProcess(QProcess& process, int sig);

// Waits (spinning the event loop) until done() holds; true when it did within timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

} // namespace plovik::test
