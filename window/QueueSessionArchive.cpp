#include "window/QueueSessionArchive.h"

#include "common/Log.h"
#include "common/States.h"
#include "engine/CURLRemoteFile.h"
#include "engine/URLRemoteFile.h"
#include "platform/ArchiveValue.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QFileInfo>
#include <algorithm>

namespace plovik {

namespace {

const QString remoteFilesKey = QStringLiteral("remoteFiles");
const QString curlClass = QStringLiteral("CURLRemoteFile");
const QStringList recordSuperclasses{QStringLiteral("RemoteFile"), QStringLiteral("NSObject")};
const QString bundlePathKey = QStringLiteral("bundlePath");
// Beside the bundle, so that a download is not lost with it: a reader that knows only the bundle
// passes over these.
const QString urlKey = QStringLiteral("url");
const QString folderKey = QStringLiteral("folder");
const QString partitionsKey = QStringLiteral("partitions");

ArchiveValue encodeCurlRecord(const CURLRemoteFile& file) {
    return ArchiveValue::fromObject(
        curlClass,
        ArchiveFields{
            {bundlePathKey, ArchiveValue::fromUrl(file.bundlePath())},
            {urlKey, ArchiveValue::fromUrl(file.URL().adjusted(QUrl::RemovePassword))},
            {folderKey, ArchiveValue::fromUrl(file.basePath())},
            {partitionsKey, ArchiveValue::fromInteger(static_cast<qint64>(file.requestedPartitions()))}},
        recordSuperclasses);
}

bool pathExists(const QUrl& url) {
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

// The final file a bundle turns into: the bundle's path without its extension.
QUrl finalFileOfBundle(const QUrl& bundle) {
    QString path = bundle.toLocalFile();
    if (path.endsWith(QStringLiteral(".pkdownload")))
        path.chop(11);
    return QUrl::fromLocalFile(path);
}

// A download whose bundle holds saved progress comes back from it. One whose bundle is not on
// disk (not made yet, or gone) or holds no saved progress (left before its first save, or its
// first save, which is not flushed, lost to a power failure) starts again from its address into
// its folder, in that bundle when it is there; one whose bundle is there but unreadable, or that
// kept no address, is lost.
RemoteFilePtr decodeCurlRecord(const ArchiveFields& fields, bool* finished) {
    const std::optional<QUrl> bundle = fields.url(bundlePathKey);
    const bool hasBundle = bundle && bundle->isLocalFile() && !bundle->isEmpty();
    const std::optional<QUrl> url = fields.url(urlKey);
    const std::optional<QUrl> folder = fields.url(folderKey);
    const bool hasAddress = url && url->isValid() && !url->isEmpty() && folder && folder->isLocalFile();
    if (hasBundle && pathExists(*bundle) && (CURLRemoteFile::bundleHasSavedProgress(*bundle) || !hasAddress))
        return CURLRemoteFile::createWithBundleFile(*bundle);
    if (!hasAddress)
        return nullptr;
    // The download finished after the queue was last saved.
    if (hasBundle && pathExists(finalFileOfBundle(*bundle))) {
        *finished = true;
        return nullptr;
    }
    const qint64 partitions = std::clamp<qint64>(fields.integer(partitionsKey).value_or(1), 1, 64);
    return CURLRemoteFile::create(*url, static_cast<quint64>(partitions), *folder);
}

} // namespace

QByteArray QueueSessionArchive::encode(const std::vector<RemoteFilePtr>& files) {
    QList<ArchiveValue> elements;
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() == RF_SUCCEEDED)
            continue;
        if (const auto curl = std::dynamic_pointer_cast<CURLRemoteFile>(file)) {
            elements.append(encodeCurlRecord(*curl));
        } else if (const auto browser = std::dynamic_pointer_cast<URLRemoteFile>(file)) {
            elements.append(browser->archive());
        } else {
            PKLogWarn("Not saving a download of class {} in the session", file->metaObject()->className());
        }
    }
    const ArchiveFields top{{remoteFilesKey, ArchiveValue::fromArray(elements)}};
    return KeyedArchiver::archive(top, KeyedArchiver::Format::Binary);
}

std::optional<QueueSessionArchive::Decoded> QueueSessionArchive::decode(const QByteArray& bytes,
                                                                        Error* error) {
    const std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(bytes, error);
    if (!top)
        return std::nullopt;
    Decoded decoded;
    for (const ArchiveValue& element : top->array(remoteFilesKey).value_or(QList<ArchiveValue>{})) {
        if (const std::optional<ArchiveFields> fields = element.toObject(curlClass)) {
            bool finished = false;
            if (RemoteFilePtr file = decodeCurlRecord(*fields, &finished)) {
                decoded.files.push_back(std::move(file));
                continue;
            }
            if (finished) {
                ++decoded.finished;
                continue;
            }
        } else if (element.toObject(URLRemoteFile::archiveClassName())) {
            // Back in RF_INIT: its readying sends the user to the page it came from.
            if (RemoteFilePtr file = URLRemoteFile::createWithArchive(element)) {
                decoded.files.push_back(std::move(file));
                continue;
            }
        }
        // An element without a usable bundle stands for a download whose bundle is lost.
        auto lost = CURLRemoteFile::createWithBundleFile(QUrl());
        decoded.files.push_back(lost);
    }
    return decoded;
}

} // namespace plovik
