#include "FileURLIsReachable.h"

#include <sys/stat.h>

namespace plovik {

bool FileURLIsReachable(const QUrl& url) {
    if (url.isEmpty() || !url.isLocalFile())
        return false;
    struct stat info {};
    return ::stat(url.toLocalFile().toLocal8Bit().constData(), &info) == 0;
}

} // namespace plovik
