/*
 * Reads and replaces one small private file through descriptors rather than whole paths. Both
 * read() and replace() first open the parent folder with openFolder() and then reach the file
 * relative to that descriptor, so swapping the folder's path midway cannot redirect them. Failures
 * travel as errno values until they are turned into an Error, so errno must survive from the
 * failing call to the place that reads it.
 */
#include "engine/PrivateFile.h"

#include "engine/ErrnoError.h"
#include "engine/ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plovik {

namespace {

// Larger than any jar the browser keeps (a few thousand cookies of at most 4 KiB).
constexpr qint64 largestFile = 32 * 1024 * 1024;

// Appends until end of file; on failure errno holds the reason and bytes may hold a partial
// content, which the caller has to clear.
bool readAll(int fd, QByteArray& bytes) {
    char buffer[16384];
    for (;;) {
        const ssize_t result = ::read(fd, buffer, sizeof buffer);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return false;
        if (result == 0)
            return true;
        // Tested before appending, so bytes never outgrows the limit: a file of exactly 32 MiB is
        // read, one byte more fails with EFBIG. Counting what was read also covers a file that
        // grows meanwhile.
        if (bytes.size() + result > largestFile) {
            errno = EFBIG;
            return false;
        }
        bytes.append(buffer, result);
    }
}

} // namespace

PrivateFile::PrivateFile(QString path) : path_(std::move(path)) {}

int PrivateFile::openFolder(bool create, Error* error) const {
    const QString folder = QFileInfo(path_).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    if (create) {
        // Only the last folder is ours; those above it are the user's (and may be links).
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // EEXIST is accepted whatever stands at the name, since the open below refuses anything
        // but a real folder. A folder that already exists keeps its mode.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            setError(error, errnoError(errno, QStringLiteral("The folder %1 could not be made").arg(folder)));
            return -1;
        }
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // O_DIRECTORY meets a link to a folder before O_NOFOLLOW does.
        struct stat status {};
        const int code =
            (errno == ENOTDIR && ::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)) ? ELOOP
                                                                                                     : errno;
        setError(
            error,
            errnoError(code, code == ELOOP
                                 ? QStringLiteral("%1 is a symbolic link, which is not followed").arg(folder)
                                 : QStringLiteral("The folder %1 could not be opened").arg(folder)));
        // Building the message may have changed errno, and read() tests it for ENOENT to tell a
        // missing folder from a failure.
        errno = code;
    }
    return fd;
}

bool PrivateFile::read(QByteArray& bytes, bool& exists, Error* error) const {
    bytes.clear();
    exists = false;
    Error folderError;
    const ScopedFd folder{openFolder(false, &folderError)};
    if (folder.fd < 0) {
        if (errno == ENOENT)
            return true;
        setError(error, folderError);
        return false;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(path_).fileName());
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the check for a
    // regular file then turns it down.
    const ScopedFd file{
        ::openat(folder.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return true;
        setError(
            error,
            errnoError(code, code == ELOOP
                                 ? QStringLiteral("%1 is a symbolic link, which is not followed").arg(path_)
                                 : QStringLiteral("%1 could not be opened").arg(path_)));
        return false;
    }
    struct stat status {};
    // Checked on the open descriptor, not the path, so the answer holds for the very file that is
    // read next.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        setError(error, Error::posix(EPERM, QStringLiteral("%1 is not a file of this user.").arg(path_)));
        return false;
    }
    if (!readAll(file.fd, bytes)) {
        const int code = errno;
        setError(error, errnoError(code, QStringLiteral("%1 could not be read").arg(path_)));
        bytes.clear();
        return false;
    }
    exists = true;
    return true;
}

bool PrivateFile::replace(const QByteArray& bytes, Error* error) const {
    const ScopedFd folder{openFolder(true, error)};
    if (folder.fd < 0)
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(path_).fileName());
    // A random 64-bit number in base 36 (at most 13 characters) keeps concurrent writers apart,
    // and O_EXCL makes a name already taken an error instead of a shared file.
    const QByteArray temporary =
        '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    int code = 0;
    // Cleared so that a write failing without setting errno is reported as EIO, not under an older
    // code.
    errno = 0;
    {
        const ScopedFd file{::openat(folder.fd, temporary.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0)
            code = errno;
        // The mode asked for at creation is narrowed by the umask only; this makes it exact.
        else if (::fchmod(file.fd, 0600) != 0 || !file.writeAll(bytes) || ::fdatasync(file.fd) != 0)
            code = errno != 0 ? errno : EIO;
    }
    // The rename replaces a link at path itself, never the file it points to.
    if (code == 0 && ::renameat(folder.fd, temporary.constData(), folder.fd, name.constData()) != 0)
        code = errno;
    // The rename is the last step that can set code, so on this path the old file still stands
    // unchanged.
    if (code != 0) {
        ::unlinkat(folder.fd, temporary.constData(), 0);
        setError(error, errnoError(code, QStringLiteral("%1 could not be written").arg(path_)));
        return false;
    }
    ::fsync(folder.fd);
    return true;
}

} // namespace plovik
