#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace plovik {

// The file operations of a ".pkdownload" bundle, none of which follows a symbolic link: the
// bundle folder is opened with O_NOFOLLOW and everything in it relative to its descriptor, so a
// link planted where the bundle, its "data" or "progress", or the final file belongs fails the
// download instead of leading a write, a truncation or a deletion outside the download folder.
class BundleFiles {
public:
    enum class Entry { Missing, RegularFile, Folder, Link, Other };

    // What is at path itself (a link is not followed).
    static Entry entryAt(const QString& path);

    // A descriptor of the bundle folder at path (made when missing and create is set); -1 with a
    // clear error for a link or anything but a folder. The caller closes it.
    static int openBundleFolder(const QString& path, bool create, Error* error = nullptr);

    // The bytes of the regular file name in the folder, never through a link.
    static bool readFile(const QString& folder, const char* name, QByteArray& bytes, Error* error = nullptr);
    // The digest of the regular file name in the folder, never through a link.
    static bool digestOfFile(const QString& folder, const char* name, QCryptographicHash::Algorithm algorithm,
                             QByteArray& digest, Error* error = nullptr);
    // Replaces the file name in the folder atomically: a new file written beside it and renamed
    // over it. It is flushed to the disk before the rename when it replaces a file with content,
    // so that a power failure leaves the old content or the new. A first file (nothing at name,
    // or an empty file) is renamed unflushed: it replaces nothing that could be lost, and a power
    // failure may leave name as it was (missing or empty) instead of the new file.
    static bool replaceFile(const QString& folder, const char* name, const QByteArray& bytes,
                            Error* error = nullptr);

    // Moves the bundle's "data" to target without replacing anything there.
    static bool moveDataTo(const QString& bundle, const QString& target, Error* error = nullptr);
    // Puts bytes at target, a name where nothing is, without a bundle: they go into a new hidden
    // file beside it (created exclusively, so never through a link or into a file already there),
    // which is then renamed to target without replacing anything; a failure removes that file
    // again. Not flushed to the disk, as the data of a bundle is not when it takes its name.
    static bool placeNewFile(const QString& target, const QByteArray& bytes, Error* error = nullptr);

    // Removes a bundle the download made: only a real folder (no link) holding a "data" or a
    // "progress" file, and only those files and the folder itself; a folder that holds anything
    // else keeps it and stays.
    static bool removeBundle(const QString& bundle, Error* error = nullptr);
};

} // namespace plovik
