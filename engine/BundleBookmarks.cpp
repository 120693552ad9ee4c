/*
 * Stores an existing item's absolute path as UTF-8 and reads it back, so an item moved elsewhere
 * no longer resolves.
 */
#include "engine/BundleBookmarks.h"

#include <QFileInfo>

namespace plovik {

QByteArray BundleBookmarks::create(const QString& path) {
    if (!QFileInfo::exists(path))
        return {};
    return QFileInfo(path).absoluteFilePath().toUtf8();
}

QString BundleBookmarks::resolve(const QByteArray& bookmark) {
    const QString path = QString::fromUtf8(bookmark);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace plovik
