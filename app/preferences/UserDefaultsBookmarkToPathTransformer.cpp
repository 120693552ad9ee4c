/*
 * Turns a stored bookmark into display text by ruling out, in order, a missing value, empty data
 * and data that does not resolve, so toLocalFile() is reached only with a URL.
 */
#include "app/preferences/UserDefaultsBookmarkToPathTransformer.h"

#include "platform/Bookmark.h"

namespace plovik {

std::optional<QString> UserDefaultsBookmarkToPathTransformer::transformedValue(const QVariant& bookmark) {
    if (!bookmark.isValid() || bookmark.isNull())
        return std::nullopt;
    const QByteArray data = bookmark.toByteArray();
    if (data.isEmpty())
        return notSetText();
    const std::optional<QUrl> url = Bookmark::resolveData(data, Bookmark::ResolutionWithSecurityScope);
    if (!url)
        return unresolvedText();
    return url->toLocalFile();
}

} // namespace plovik
