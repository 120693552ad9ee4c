#include "engine/PosixDataFile.h"

#include "engine/ErrnoError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plovik {

namespace {

Error notRegular() {
    return Error::posix(EINVAL, QStringLiteral("The data file of the download is not a regular file."));
}

} // namespace

PosixDataFile::~PosixDataFile() {
    ::close(fd_);
}

std::unique_ptr<PosixDataFile> PosixDataFile::openInFolder(int folderFd, const char* name, Error* error) {
    // O_NONBLOCK: opening a FIFO planted at the name for writing would wait for a reader forever.
    const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        setError(error,
                 code == ELOOP   ? Error::posix(ELOOP, QStringLiteral("The data file of the download is a "
                                                                        "symbolic link; it was not opened."))
                 : code == ENXIO ? notRegular()
                                 : errnoError(code, QStringLiteral("The data file could not be opened")));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        setError(error, notRegular());
        return nullptr;
    }
    // One download at a time writes a data file, in this process or another: two downloads whose
    // servers give them one name would otherwise share the bundle, and the first to end would take
    // as its file what the other still writes into. The lock goes with the descriptor.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        setError(error, code == EWOULDBLOCK
                            ? Error::posix(EBUSY, QStringLiteral("The data file of the download is in use by "
                                                                 "another download of the same name."))
                            : errnoError(code, QStringLiteral("The data file could not be locked")));
        return nullptr;
    }
    return std::unique_ptr<PosixDataFile>(new PosixDataFile(fd));
}

// FALLOC_FL_KEEP_SIZE: the file still grows only as bytes land in it, so its size never claims
// more than was written, and a file size limit (RLIMIT_FSIZE) is met by a write, not before it.
// Without the space (a full disk) the write itself fails, as it always did.
void PosixDataFile::reserveAhead(qint64 location, qint64 length, qint64 end) {
    if (length <= 0 || !reserves_.load(std::memory_order_relaxed))
        return;
    const auto stretchStart = [](qint64 offset) {
        return (offset + reserveStep - 1) / reserveStep * reserveStep;
    };
    const qint64 from = stretchStart(location);
    if (from >= location + length)
        return;
    qint64 to = stretchStart(location + length);
    if (end > 0)
        to = std::min(to, end);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from)) != 0 &&
        (errno == EOPNOTSUPP || errno == ENOSYS))
        reserves_.store(false, std::memory_order_relaxed);
}

qint64 PosixDataFile::writeAt(QByteArrayView block, qint64 location, qint64 end, Error* error) {
    const qint64 length = clippedLength(block.size(), location, end);
    reserveAhead(location, length, end);
    qint64 written = 0;
    while (written < length) {
        const ssize_t result = ::pwrite(fd_, block.data() + written, static_cast<size_t>(length - written),
                                        static_cast<off_t>(location + written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            setError(error,
                     Error::posix(errno != 0 ? errno : EIO, QString::fromLocal8Bit(std::strerror(errno))));
            return -1;
        }
        written += result;
    }
    return written;
}

bool PosixDataFile::flush(Error* error) {
    if (::fdatasync(fd_) == 0)
        return true;
    setError(error, errnoError(errno, QStringLiteral("The data file could not be flushed to the disk")));
    return false;
}

bool PosixDataFile::truncate(qint64 size, Error* error) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0)
        return true;
    setError(error, errnoError(errno, QStringLiteral("The data file could not be truncated")));
    return false;
}

qint64 PosixDataFile::size() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<qint64>(info.st_size) : -1;
}

} // namespace plovik
