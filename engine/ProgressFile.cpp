#include "engine/ProgressFile.h"

#include "common/ErrorDomains.h"
#include "engine/RemoteFile.h"
#include "platform/ArchiveFields.h"
#include "platform/KeyedArchiver.h"

namespace plovik {

namespace {

const QString curlEasyClass = QStringLiteral("CurlEasy");

} // namespace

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
        top.set(QStringLiteral("HTTPReferer"), ArchiveValue::fromUrl(HTTPReferer));
    return KeyedArchiver::archive(top, KeyedArchiver::Format::Xml);
}

bool ProgressFile::decode(const QByteArray&, ProgressFile&, Error* error) {
    setError(error, Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::ProgressFileUnreadable,
                          QStringLiteral("Progress file could not be read.")));
    return false;
}

} // namespace plovik
