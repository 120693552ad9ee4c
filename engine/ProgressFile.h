#pragma once

#include "common/Error.h"
#include "engine/CurlEasy.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <vector>

namespace plovik {

// What a bundle's "progress" file holds: the download's URL (never with its password), its size
// as the probe reported it, its ranges with their offsets and the referer. Stored as a keyed
// archive in the XML property-list layout, handles under the class name "CurlEasy".
struct ProgressFile {
    QUrl URL;
    qint64 fileSize = 0;
    std::vector<CurlEasyPtr> easyHandles;
    QUrl HTTPReferer;
    // The probed file's strong ETag or Last-Modified date (key "validator"; readers that do not
    // know the key pass over it).
    QByteArray validator;

    QByteArray encode() const;
    // Replaces the file at path with the encoded progress, atomically: a reader sees the old file
    // or the new one, never part of one. Neither the folder nor the file is reached through a
    // symbolic link. A failure leaves the old file and a POSIX error. A save over saved progress
    // is flushed to the disk first; a bundle's first save (no file or an empty one at path) is
    // not, as after a power failure a missing or empty progress file means "nothing saved yet"
    // to every reader of a bundle, which is all a first save records.
    bool write(const QString& path, Error* error = nullptr) const;
    // The same for bytes encoded before.
    static bool writeEncoded(const QString& path, const QByteArray& encoded, Error* error = nullptr);
    // Fails with code 2 "Progress file could not be read." for bytes that are not such an archive.
    static bool decode(const QByteArray& bytes, ProgressFile& progress, Error* error = nullptr);
};

} // namespace plovik
