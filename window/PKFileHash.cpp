/*
 * Feeds a file chunk by chunk into a digest; the three public methods differ only in the algorithm
 * they pass to compute, which also reports progress and lets the delegate stop it.
 */
#include "window/PKFileHash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace plovik {

PKFileHash::PKFileHash(QUrl fileURL, PKFileHashDelegate* delegate)
    : fileURL_(std::move(fileURL)), delegate_(delegate), buffer_(new char[bufferSize]) {}

PKFileHash::~PKFileHash() = default;

qint64 PKFileHash::fileSize() {
    // Zero doubles as "not read yet", so an empty or missing file is looked up again on the next
    // call.
    if (fileSize_ != 0)
        return fileSize_;
    const QFileInfo info(fileURL_.toLocalFile());
    fileSize_ = info.exists() ? info.size() : 0;
    return fileSize_;
}

std::optional<QString> PKFileHash::computeMD5() {
    return compute(QCryptographicHash::Md5);
}

std::optional<QString> PKFileHash::computeSHA1() {
    return compute(QCryptographicHash::Sha1);
}

std::optional<QString> PKFileHash::computeSHA256() {
    return compute(QCryptographicHash::Sha256);
}

std::optional<QString> PKFileHash::compute(int algorithm) {
    QFile file(fileURL_.toLocalFile());
    if (fileURL_.toLocalFile().isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash digest(static_cast<QCryptographicHash::Algorithm>(algorithm));
    for (;;) {
        const qint64 n = file.read(buffer_.get(), bufferSize);
        // End of file. An empty file gets here at once and yields the digest of no bytes, without
        // a delegate call.
        if (n == 0)
            break;
        if (n < 0)
            return std::nullopt;
        digest.addData(QByteArrayView(buffer_.get(), n));
        bytesProcessed_ += n;
        // Asked after the last chunk too, so a refusal there still discards the digest.
        if (delegate_ && !delegate_->update(*this, bytesProcessed_, fileSize()))
            return std::nullopt;
    }
    return QString::fromLatin1(digest.result().toHex());
}

} // namespace plovik
