#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace plovik {

// The text a folder field shows for a stored folder bookmark: nothing for no bookmark, a hint
// for an empty one or one that no longer resolves, otherwise the folder's path.
class UserDefaultsBookmarkToPathTransformer {
public:
    static QString notSetText() { return QStringLiteral("Path not set. Click to set."); }
    static QString unresolvedText() { return QStringLiteral("Error retrieving path. Click to set."); }

    // bookmark is the stored value as read from the settings (invalid when there is none).
    static std::optional<QString> transformedValue(const QVariant& bookmark);
};

} // namespace plovik
