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
    // Replaces the file at path with the encoded progress, atomically and flushed to the disk: a
    // reader sees the old file or the new one, never part of one. Neither the folder nor the file
    // is reached through a symbolic link. A failure leaves the old file and a POSIX error.
    bool write(const QString& path, Error* error = nullptr) const;
    // The same for bytes encoded before.
    static bool writeEncoded(const QString& path, const QByteArray& encoded, Error* error = nullptr);
    // Fails with code 2 "Progress file could not be read." for bytes that are not such an archive.
    static bool decode(const QByteArray& bytes, ProgressFile& progress, Error* error = nullptr);
};

} // namespace plovik
