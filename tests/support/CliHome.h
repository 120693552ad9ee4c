#pragma once

#include "tests/support/TempDir.h"

#include <QProcessEnvironment>
#include <QString>

namespace plovik::test {

// A home for a plovik-cli child process: its own temporary folder with downloads, settings and
// the XDG folders, so that one test's saved queue or log is never another's, and an environment
// that points the child there and at the test servers' keyring bus.
class CliHome {
public:
    CliHome();

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.file(name); }
    QString downloads() const { return dir_.file(QStringLiteral("downloads")); }

    QProcessEnvironment environment() const;

private:
    TempDir dir_;
};

} // namespace plovik::test
