#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace plovik {

// A reference to a file or folder that survives the item being renamed in its folder: its
// path together with the identity (device and inode) of the item. Resolving answers the path
// when the item there is still the same one; otherwise it looks for the same item in the
// original folder, so a rename in place is followed. An item moved to another folder, or
// removed, no longer resolves.
//
//   std::optional<Bookmark> bookmark = Bookmark::create(folderUrl, Bookmark::CreationWithSecurityScope,
//   &error); defaults.setObject(key, bookmark->data());               // persistent form std::optional<QUrl>
//   url = Bookmark::resolveData(stored, Bookmark::ResolutionWithSecurityScope,
//                                                   nullptr, &error);
//
// A Bookmark object is the in-memory form; resolving it does not change it, so one object
// may be resolved from several threads. The security-scope option values are accepted for
// the callers' sake and have no effect: access on Linux is the process's own.
class Bookmark {
public:
    static constexpr unsigned CreationWithSecurityScope = 2048;
    static constexpr unsigned ResolutionWithSecurityScope = 1024;

    // A bookmark of the local file or folder at fileUrl; fails when the item does not exist.
    static std::optional<Bookmark> create(const QUrl& fileUrl, unsigned options = 0, Error* error = nullptr);
    // The bookmark kept in data (as made by data()); fails for data that is not one.
    static std::optional<Bookmark> fromData(const QByteArray& data, Error* error = nullptr);

    // create() as data: empty when the bookmark cannot be made.
    static QByteArray bookmarkData(const QUrl& fileUrl, unsigned options = 0, Error* error = nullptr);
    // fromData() followed by resolve().
    static std::optional<QUrl> resolveData(const QByteArray& data, unsigned options = 0,
                                           bool* isStale = nullptr, Error* error = nullptr);

    QByteArray data() const;

    // The item's current file URL. *isStale is set when the item was found under another
    // name (the bookmark should then be made again). Fails when the item is gone.
    std::optional<QUrl> resolve(unsigned options = 0, bool* isStale = nullptr, Error* error = nullptr) const;

    const QString& path() const { return path_; }

private:
    Bookmark(QString path, quint64 device, quint64 inode);

    QString path_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

} // namespace plovik
