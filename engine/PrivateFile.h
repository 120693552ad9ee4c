#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>

namespace plovik {

// A file that holds secrets of the user (the cookie jar): only the user may read it. It is read
// and written without following a symbolic link at its own place or at its folder, and replaced
// atomically, so a reader sees the old or the new content, never part of one.
class PrivateFile {
public:
    explicit PrivateFile(QString path);

    const QString& path() const { return path_; }

    // The content of the regular file owned by this user at path. A missing file (or folder) is
    // no failure: it reads as empty with exists false.
    bool read(QByteArray& bytes, bool& exists, Error* error = nullptr) const;
    // Writes bytes into a new file (mode 0600) beside the old one, flushes it to the disk and
    // renames it over path. The folder is made (mode 0700) when missing.
    bool replace(const QByteArray& bytes, Error* error = nullptr) const;

private:
    int openFolder(bool create, Error* error) const;

    QString path_;
};

} // namespace plovik
