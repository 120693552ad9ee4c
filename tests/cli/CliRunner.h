#pragma once

#include "tests/support/CliHome.h"
#include "tests/support/FileDigests.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace plovik::test {

struct CliResult {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built plovik-cli as a child process with a home, settings and XDG folders of its own
// (one set per runner, so that one test's saved queue is not another's) and the test servers'
// keyring bus. Downloads go to downloads() unless a test says otherwise.
class CliRunner {
public:
    CliRunner();

    QString downloads() const { return home_.downloads(); }
    QString configFile() const { return home_.file(QStringLiteral("config/plovik.conf")); }

    CliResult run(const QStringList& arguments, int timeoutMs = 120000, const QByteArray& input = {});
    std::unique_ptr<QProcess> start(const QStringList& arguments);
    static CliResult finish(QProcess& process, int timeoutMs = 120000);

    // The bundle's progress as `plovik-cli inspect` prints it; an empty object when it fails.
    QJsonObject inspect(const QString& bundle);

    QProcessEnvironment environment() const;

private:
    CliHome home_;
};

// Waits (spinning the event loop) until done() holds; true when it did within timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

} // namespace plovik::test
