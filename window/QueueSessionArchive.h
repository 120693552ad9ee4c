#pragma once

#include "common/Error.h"
#include "engine/RemoteFile.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace plovik {

// The saved queue: a keyed archive in binary property-list form whose root key "remoteFiles"
// lists the downloads in order, each by its own class ("CURLRemoteFile" by "bundlePath",
// "URLRemoteFile" by "sourceURL"). The transfer state itself lives in each download's bundle.
class QueueSessionArchive {
public:
    // The downloads not in RF_SUCCEEDED, in the given order.
    static QByteArray encode(const std::vector<RemoteFilePtr>& files);

    struct Decoded {
        // Every download decoded, in archive order; those whose bundle is gone or unreadable are
        // in RF_FAILED.
        std::vector<RemoteFilePtr> files;
        // Elements of a class this program cannot rebuild (browser downloads), left out.
        int skipped = 0;
    };
    // None when the bytes are not such an archive.
    static std::optional<Decoded> decode(const QByteArray& bytes, Error* error = nullptr);
};

} // namespace plovik
