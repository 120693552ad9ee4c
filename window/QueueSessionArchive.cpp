#include "window/QueueSessionArchive.h"

#include "common/Log.h"
#include "common/States.h"
#include "engine/CURLRemoteFile.h"
#include "platform/ArchiveValue.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace plovik {

namespace {

const QString remoteFilesKey = QStringLiteral("remoteFiles");
const QString curlClass = QStringLiteral("CURLRemoteFile");
const QString urlClass = QStringLiteral("URLRemoteFile");
const QStringList recordSuperclasses{QStringLiteral("RemoteFile"), QStringLiteral("NSObject")};

} // namespace

QByteArray QueueSessionArchive::encode(const std::vector<RemoteFilePtr>& files) {
    QList<ArchiveValue> elements;
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() == RF_SUCCEEDED)
            continue;
        if (std::dynamic_pointer_cast<CURLRemoteFile>(file)) {
            elements.append(ArchiveValue::fromObject(
                curlClass,
                ArchiveFields{{QStringLiteral("bundlePath"), ArchiveValue::fromUrl(file->bundlePath())}},
                recordSuperclasses));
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
            const std::optional<QUrl> bundle = fields->url(QStringLiteral("bundlePath"));
            if (bundle && bundle->isLocalFile()) {
                decoded.files.push_back(CURLRemoteFile::createWithBundleFile(*bundle));
                continue;
            }
        } else if (element.toObject(urlClass)) {
            PKLogWarn("A browser download in the saved session cannot be restored here");
            ++decoded.skipped;
            continue;
        }
        // An element without a usable bundle stands for a download whose bundle is lost.
        auto lost = CURLRemoteFile::createWithBundleFile(QUrl());
        decoded.files.push_back(lost);
    }
    return decoded;
}

} // namespace plovik
