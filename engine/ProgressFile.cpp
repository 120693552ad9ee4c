#include "engine/ProgressFile.h"

#include "common/ErrorDomains.h"
#include "engine/RemoteFile.h"
#include "platform/ArchiveFields.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plovik {

namespace {

const QString curlEasyClass = QStringLiteral("CurlEasy");

Error posixErrorFromErrno(int code) {
    return Error::posix(code, QString::fromLocal8Bit(std::strerror(code)));
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += result;
    }
    return true;
}

// Writes bytes into a new file named after the template name (its last six characters "XXXXXX"
// become unique ones); answers 0, or the errno of the failure with no file left behind.
int writeNewFile(QByteArray& name, const QByteArray& bytes) {
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int failure = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes) ? 0 : (errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        ::unlink(name.constData());
    return failure;
}

} // namespace

// The new file is written beside the old one and renamed over it. It is not flushed to the disk
// before the rename: the data file never is, so a flush would not keep the pair consistent across
// a power failure, and it was most of the time a fresh bundle took to make.
bool ProgressFile::write(const QString& path, Error* error) const {
    if (path.isEmpty()) {
        setError(error, Error::posix(ENOENT, QStringLiteral("Progress file could not be opened.")));
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    int failure = writeNewFile(temporary, encode());
    if (failure == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        failure = errno;
        ::unlink(temporary.constData());
    }
    if (failure != 0)
        setError(error, posixErrorFromErrno(failure));
    return failure == 0;
}

QByteArray ProgressFile::encode() const {
    QList<ArchiveValue> handles;
    for (const CurlEasyPtr& handle : easyHandles) {
        // The archive never holds a password, also not in the ranges' copies of the URL.
        const QUrl url = handle->URL().adjusted(QUrl::RemovePassword);
        handles.append(ArchiveValue::fromObject(
            curlEasyClass,
            ArchiveFields{
                {QStringLiteral("URL"), ArchiveValue::fromUrl(url)},
                {QStringLiteral("lowerBound"), ArchiveValue::fromInteger(handle->lowerBound())},
                {QStringLiteral("upperBound"), ArchiveValue::fromInteger(handle->upperBound())},
                {QStringLiteral("currentOffset"), ArchiveValue::fromInteger(handle->currentOffset())},
            }));
    }
    ArchiveFields top{
        {QStringLiteral("URL"), ArchiveValue::fromUrl(URL.adjusted(QUrl::RemovePassword))},
        {QStringLiteral("fileSize"), ArchiveValue::fromInteger(fileSize)},
        {QStringLiteral("easyHandles"), ArchiveValue::fromArray(handles)},
    };
    if (!HTTPReferer.isEmpty())
        top.set(QStringLiteral("HTTPReferer"),
                ArchiveValue::fromUrl(HTTPReferer.adjusted(QUrl::RemovePassword)));
    return KeyedArchiver::archive(top, KeyedArchiver::Format::Xml);
}

bool ProgressFile::decode(const QByteArray& bytes, ProgressFile& progress, Error* error) {
    const Error unreadable(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable,
                           QStringLiteral("Progress file could not be read."));
    const std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(bytes);
    if (!top) {
        setError(error, unreadable);
        return false;
    }
    const std::optional<QUrl> url = top->url(QStringLiteral("URL"));
    const std::optional<qint64> size = top->integer(QStringLiteral("fileSize"));
    const std::optional<QList<ArchiveValue>> handles = top->array(QStringLiteral("easyHandles"));
    if (!url || !size || !handles || *size < 0) {
        setError(error, unreadable);
        return false;
    }
    ProgressFile decoded;
    decoded.URL = *url;
    decoded.fileSize = *size;
    decoded.HTTPReferer = top->url(QStringLiteral("HTTPReferer")).value_or(QUrl());
    for (const ArchiveValue& value : *handles) {
        const std::optional<ArchiveFields> fields = value.toObject(curlEasyClass);
        if (!fields) {
            setError(error, unreadable);
            return false;
        }
        const std::optional<QUrl> handleURL = fields->url(QStringLiteral("URL"));
        const std::optional<qint64> lower = fields->integer(QStringLiteral("lowerBound"));
        const std::optional<qint64> upper = fields->integer(QStringLiteral("upperBound"));
        const std::optional<qint64> offset = fields->integer(QStringLiteral("currentOffset"));
        // An offset outside its range would write outside it.
        if (!handleURL || !lower || !upper || !offset || *lower < 0 || *offset < *lower ||
            (*upper != 0 && (*upper < *lower || *offset > *upper))) {
            setError(error, unreadable);
            return false;
        }
        decoded.easyHandles.push_back(CurlEasy::decoded(*handleURL, *lower, *upper, *offset));
    }
    progress = std::move(decoded);
    return true;
}

} // namespace plovik
