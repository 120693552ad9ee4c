#pragma once

#include <QByteArray>
#include <cerrno>
#include <unistd.h>

namespace plovik {

// Closes a descriptor at the end of a scope.
struct ScopedFd {
    int fd;
    ~ScopedFd() {
        if (fd >= 0)
            ::close(fd);
    }

    // Writes all of the bytes, going on after interrupted and short writes.
    bool writeAll(const QByteArray& bytes) const {
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t result =
                ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                return false;
            written += result;
        }
        return true;
    }
};

} // namespace plovik
