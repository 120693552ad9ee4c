/*
 * Writes pseudo-random files into the folder the test servers serve from and deletes them again on
 * destruction. Each object draws a random prefix, add() builds the served name from it, and that
 * name then keys both the digest and the cleanup. The digest is computed from the same blocks that
 * go to disk, so the file is never read back.
 */
#include "tests/reliability/ServedFiles.h"

#include "tests/support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstring>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

// splitmix64: fast, and no two 8-byte words of a file repeat, so a block written at the wrong
// offset changes the digest.
quint64 nextWord(quint64& state) {
    quint64 z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

QString filesDir() {
    return TestServers::value("FILES_DIR");
}

constexpr QFileDevice::Permissions kReadableByAll =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

ServedFiles::ServedFiles() : prefix_(QStringLiteral("reliability-") + uniqueTag()) {}

ServedFiles::~ServedFiles() {
    for (const QString& name : created_)
        QFile::remove(path(name));
    // Covers the subfolder that add() may have made; with none there, nothing is removed.
    QDir(filesDir() + u'/' + prefix_).removeRecursively();
}

QString ServedFiles::path(const QString& servedName) const {
    return filesDir() + u'/' + servedName;
}

QString ServedFiles::add(const QString& name, qint64 size, bool inSubfolder) {
    const QString servedName = inSubfolder ? prefix_ + u'/' + name : prefix_ + u'-' + name;
    if (inSubfolder) {
        const QString folder = filesDir() + u'/' + prefix_;
        QDir().mkpath(folder);
        // The execute bits let a server running under another account enter the folder; read
        // permission alone would not open the files in it.
        QFile::setPermissions(folder, kReadableByAll | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                          QFileDevice::ExeOther);
    }
    QFile file(path(servedName));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    // Recorded before the first write, so a file cut short by a failed write is still removed.
    created_.append(servedName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    quint64 state = qHash(servedName);
    QByteArray block;
    for (qint64 written = 0; written < size;) {
        const qint64 length = std::min<qint64>(size - written, 1 << 20);
        // Rounded up to whole 8-byte words: a 13-byte file fills 16 bytes, then truncate() cuts it
        // to 13 before hashing and writing.
        block.resize(static_cast<qsizetype>((length + 7) / 8 * 8));
        for (qsizetype i = 0; i < block.size(); i += 8) {
            const quint64 word = nextWord(state);
            std::memcpy(block.data() + i, &word, 8);
        }
        block.truncate(static_cast<qsizetype>(length));
        hash.addData(block);
        EXPECT_EQ(file.write(block), length);
        written += length;
    }
    file.close();
    file.setPermissions(kReadableByAll);
    digests_.insert(servedName, hash.result().toHex());
    return servedName;
}

QByteArray ServedFiles::sha256(const QString& servedName) const {
    return digests_.value(servedName);
}

QByteArray servedSha256(const QString& name) {
    return expectedSha256(name);
}

QString uniqueTag() {
    // Id128 gives 32 hex digits without braces or dashes, so the tag needs no escaping in an
    // address or file name.
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace plovik::test
