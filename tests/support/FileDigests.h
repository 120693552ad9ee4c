#pragma once

#include <QByteArray>
#include <QString>

namespace plovik::test {

// The SHA-256 of a file's contents in hexadecimal; empty when the file cannot be read.
QByteArray sha256OfFile(const QString& path);

// The SHA-256 in hexadecimal that the test servers' SHA256SUMS gives for one of the generated
// files (FILES_DIR); empty when it lists no such name.
QByteArray expectedSha256(const QString& name);

} // namespace plovik::test
