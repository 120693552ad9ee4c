#pragma once

#include "common/Error.h"
#include "engine/RemoteFile.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace plovik {

// The saved queue: a keyed archive in binary property-list form whose root key "remoteFiles"
// lists the downloads in order, each by its own class ("CURLRemoteFile" by "bundlePath",
// "URLRemoteFile" by "sourceURL"). The transfer state itself lives in each download's bundle; a
// "CURLRemoteFile" also keeps its address (without password), "folder" and "partitions", from
// which it starts again when its bundle was not made yet or is gone.
class QueueSessionArchive {
public:
    // The downloads not in RF_SUCCEEDED, in the given order.
    static QByteArray encode(const std::vector<RemoteFilePtr>& files);

    struct Decoded {
        // Every download decoded, in archive order; those that cannot come back (an unreadable
        // bundle, no bundle and no address) are in RF_FAILED.
        std::vector<RemoteFilePtr> files;
        // Downloads without a bundle whose final file is there: finished since the last save.
        int finished = 0;
    };
    // None when the bytes are not such an archive.
    static std::optional<Decoded> decode(const QByteArray& bytes, Error* error = nullptr);
};

} // namespace plovik
