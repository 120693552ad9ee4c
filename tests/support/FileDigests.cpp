/*
 * Gives the two digests a test compares to tell whether a file arrived whole: one computed from
 * the bytes on disk, the other looked up in the test servers' checksum list.
 */
#include "FileDigests.h"

#include "TestServers.h"

#include <QCryptographicHash>
#include <QFile>

namespace plovik::test {

QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QByteArray expectedSha256(const QString& name) {
    QFile sums(TestServers::value("FILES_DIR") + QStringLiteral("/SHA256SUMS"));
    if (!sums.open(QIODevice::ReadOnly))
        return {};
    while (!sums.atEnd()) {
        // simplified() folds the run of spaces between digest and name into one, so "ab12  f.bin"
        // splits into exactly two fields.
        const QList<QByteArray> fields = sums.readLine().simplified().split(' ');
        if (fields.size() == 2 && fields[1] == name.toUtf8())
            return fields[0];
    }
    return {};
}

} // namespace plovik::test
