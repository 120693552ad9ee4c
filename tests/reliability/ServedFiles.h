#pragma once

#include "tests/support/FileDigests.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace plovik::test {

// Files of a test's own among the files the test servers serve (FILES_DIR), removed again with
// the object. Their names start with a prefix unique to the object, so that parallel tests and
// the servers' own files are never touched. nginx serves a subfolder too (/files/SUB/NAME); the
// fault server serves the top level only.
class ServedFiles {
public:
    ServedFiles();
    ~ServedFiles();
    ServedFiles(const ServedFiles&) = delete;
    ServedFiles& operator=(const ServedFiles&) = delete;

    // Writes size pseudo-random bytes (seeded, so every block differs) and answers the name to
    // put in an address: "PREFIX-NAME" at the top level, "PREFIX/NAME" in the subfolder.
    QString add(const QString& name, qint64 size, bool inSubfolder = false);

    QByteArray sha256(const QString& servedName) const;

private:
    QString path(const QString& servedName) const;

    QString prefix_;
    QStringList created_;
    QHash<QString, QByteArray> digests_;
};

// The hex SHA-256 of one of the servers' generated files, from their SHA256SUMS.
QByteArray servedSha256(const QString& name);

// A tag for addresses and log lines that no other test uses.
QString uniqueTag();

} // namespace plovik::test
