#pragma once

#include <QByteArray>
#include <QString>

namespace plovik {

// Bookmarks of a download's bundle and finished file, by plain file-system path.
class BundleBookmarks {
public:
    // Bookmark data for the item at path; empty when none can be made.
    static QByteArray create(const QString& path);
    // The item's current path; empty when the bookmark no longer resolves.
    static QString resolve(const QByteArray& bookmark);
};

} // namespace plovik
