#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QUrl>
#include <optional>

namespace plovik {

// A ".pkdownload" bundle's progress file as JSON: the URL, size and referer, each range with its
// bounds, offset and percentage, and the total.
class BundleInspector {
public:
    static std::optional<QByteArray> inspect(const QUrl& bundle, Error* error = nullptr);
};

} // namespace plovik
