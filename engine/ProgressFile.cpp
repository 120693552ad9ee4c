#include "engine/ProgressFile.h"

#include "common/ErrorDomains.h"
#include "engine/BundleFiles.h"
#include "engine/RemoteFile.h"
#include "platform/ArchiveFields.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace plovik {

namespace {

const QString curlEasyClass = QStringLiteral("CurlEasy");

// The ranges lie side by side from the file's first byte to its last (or are the one range of
// a download read from its start to its end): a gap would let the download end with bytes that
// were never fetched, an overlap or a range past the end claim bytes twice or outside the file.
bool rangesTileTheFile(const std::vector<CurlEasyPtr>& ranges, qint64 fileSize) {
    if (ranges.size() == 1 && ranges.front()->lowerBound() == 0 && ranges.front()->upperBound() == 0)
        return true;
    qint64 end = 0;
    for (const CurlEasyPtr& range : ranges) {
        if (range->lowerBound() != end || range->upperBound() <= end)
            return false;
        end = range->upperBound();
    }
    return !ranges.empty() && end == fileSize;
}

} // namespace

bool ProgressFile::write(const QString& path, Error* error) const {
    return writeEncoded(path, encode(), error);
}

bool ProgressFile::writeEncoded(const QString& path, const QByteArray& encoded, Error* error) {
    if (path.isEmpty()) {
        setError(error, Error::posix(ENOENT, QStringLiteral("Progress file could not be opened.")));
        return false;
    }
    const QFileInfo info(path);
    return BundleFiles::replaceFile(info.path(), QFile::encodeName(info.fileName()).constData(), encoded,
                                    error);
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
    if (!validator.isEmpty())
        top.set(QStringLiteral("validator"), ArchiveValue::fromString(QString::fromLatin1(validator)));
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
    // The validator goes into a request header: one with anything but visible ASCII is dropped.
    const QString validator = top->string(QStringLiteral("validator")).value_or(QString());
    const bool printable = std::all_of(validator.begin(), validator.end(),
                                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (printable)
        decoded.validator = validator.toLatin1();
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
        // A range that handed all of itself to another connection holds no bytes; earlier
        // versions saved it, and its bundle stays readable without it.
        if (*upper != 0 && *upper == *lower)
            continue;
        decoded.easyHandles.push_back(CurlEasy::decoded(*handleURL, *lower, *upper, *offset));
    }
    if (!rangesTileTheFile(decoded.easyHandles, decoded.fileSize)) {
        setError(error, unreadable);
        return false;
    }
    progress = std::move(decoded);
    return true;
}

} // namespace plovik
