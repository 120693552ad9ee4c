#pragma once

#include <QUrl>

namespace plovik {

// YES when url is a local file URL whose item exists; NO for an empty or non-file URL.
bool FileURLIsReachable(const QUrl& url);

} // namespace plovik
