#include "engine/BundleFiles.h"

#include "engine/ErrnoError.h"
#include "engine/ScopedFd.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plovik {

namespace {

Error linkRefused(const QString& path) {
    return Error::posix(ELOOP,
                        QStringLiteral("%1 is a symbolic link; the download does not follow it.").arg(path));
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

bool isRegularFileIn(int folderFd, const char* name) {
    struct stat info {};
    return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Whether a new file at name would take the place of content: anything there but an empty
// regular file (a link or another kind of entry included, which a rename replaces as well).
bool holdsContent(int folderFd, const char* name) {
    struct stat info {};
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    return !S_ISREG(info.st_mode) || info.st_size > 0;
}

} // namespace

BundleFiles::Entry BundleFiles::entryAt(const QString& path) {
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0)
        return Entry::Missing;
    if (S_ISLNK(info.st_mode))
        return Entry::Link;
    if (S_ISDIR(info.st_mode))
        return Entry::Folder;
    return S_ISREG(info.st_mode) ? Entry::RegularFile : Entry::Other;
}

int BundleFiles::openBundleFolder(const QString& path, bool create, Error* error) {
    const QByteArray name = encoded(path);
    if (create && ::mkdir(name.constData(), 0755) != 0 && errno != EEXIST) {
        setError(error, errnoError(errno, QStringLiteral("The bundle %1 could not be made").arg(path)));
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const int code = errno;
    if (entryAt(path) == Entry::Link)
        setError(error, linkRefused(path));
    else if (code == ENOTDIR)
        setError(error, Error::posix(ENOTDIR, QStringLiteral("%1 is not a folder.").arg(path)));
    else
        setError(error, errnoError(code, QStringLiteral("The bundle %1 could not be opened").arg(path)));
    return -1;
}

namespace {

// A descriptor of the regular file name in folder for reading, never through a link; -1 with the
// reason in error.
int openFileIn(const QString& folder, const char* name, Error* error) {
    const ScopedFd folderFd{BundleFiles::openBundleFolder(folder, false, error)};
    if (folderFd.fd < 0)
        return -1;
    // O_NONBLOCK: opening a FIFO planted at the name would wait for a writer forever.
    const int fd = ::openat(folderFd.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        setError(
            error,
            code == ELOOP
                ? linkRefused(folder + QLatin1Char('/') + QString::fromUtf8(name))
                : errnoError(code, QStringLiteral("%1 could not be opened").arg(QString::fromUtf8(name))));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        setError(
            error,
            Error::posix(
                EINVAL, QStringLiteral("%1/%2 is not a regular file.").arg(folder, QString::fromUtf8(name))));
        return -1;
    }
    return fd;
}

} // namespace

bool BundleFiles::readFile(const QString& folder, const char* name, QByteArray& bytes, Error* error) {
    const ScopedFd fd{openFileIn(folder, name, error)};
    if (fd.fd < 0)
        return false;
    QFile file;
    if (!file.open(fd.fd, QIODevice::ReadOnly, QFile::DontCloseHandle)) {
        setError(error, Error::posix(EIO, file.errorString()));
        return false;
    }
    bytes = file.readAll();
    return true;
}

bool BundleFiles::digestOfFile(const QString& folder, const char* name,
                               QCryptographicHash::Algorithm algorithm, QByteArray& digest, Error* error) {
    const ScopedFd fd{openFileIn(folder, name, error)};
    if (fd.fd < 0)
        return false;
    QFile file;
    QCryptographicHash hash(algorithm);
    if (!file.open(fd.fd, QIODevice::ReadOnly, QFile::DontCloseHandle) || !hash.addData(&file)) {
        setError(error, Error::posix(EIO, QStringLiteral("%1 could not be read: %2")
                                              .arg(QString::fromUtf8(name), file.errorString())));
        return false;
    }
    digest = hash.result();
    return true;
}

bool BundleFiles::replaceFile(const QString& folder, const char* name, const QByteArray& bytes,
                              Error* error) {
    const ScopedFd folderFd{openBundleFolder(folder, false, error)};
    if (folderFd.fd < 0)
        return false;
    const QByteArray temporary =
        QByteArray(name) + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    int failure = 0;
    {
        const ScopedFd fd{::openat(folderFd.fd, temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (fd.fd < 0)
            failure = errno;
        else if (!fd.writeAll(bytes) || (holdsContent(folderFd.fd, name) && ::fdatasync(fd.fd) != 0))
            failure = errno != 0 ? errno : EIO;
    }
    // The rename replaces a link at name itself, never the file it points to.
    if (failure == 0 && ::renameat(folderFd.fd, temporary.constData(), folderFd.fd, name) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlinkat(folderFd.fd, temporary.constData(), 0);
        setError(error,
                 errnoError(failure, QStringLiteral("%1 could not be written").arg(QString::fromUtf8(name))));
        return false;
    }
    return true;
}

namespace {

// The folder that is to hold target, opened; -1 with the error.
int openParentOf(const QFileInfo& target, Error* error) {
    const int fd = ::open(encoded(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        setError(error,
                 errnoError(errno,
                            QStringLiteral("The folder %1 could not be opened").arg(target.absolutePath())));
    return fd;
}

// Renames fromFolder/from to toFolder/to where nothing is at to; errno tells a failure.
bool renameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) // else a file system without RENAME_NOREPLACE
        return false;
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
        return false;
    ::unlinkat(fromFolder, from, 0);
    return true;
}

} // namespace

bool BundleFiles::moveDataTo(const QString& bundle, const QString& target, Error* error) {
    const ScopedFd bundleFd{openBundleFolder(bundle, false, error)};
    if (bundleFd.fd < 0)
        return false;
    if (!isRegularFileIn(bundleFd.fd, "data")) {
        setError(
            error,
            Error::posix(EINVAL, QStringLiteral("The data file of %1 is not a regular file.").arg(bundle)));
        return false;
    }
    const QFileInfo targetInfo(target);
    const ScopedFd parentFd{openParentOf(targetInfo, error)};
    if (parentFd.fd < 0)
        return false;
    if (renameWithoutReplacing(bundleFd.fd, "data", parentFd.fd, encoded(targetInfo.fileName()).constData()))
        return true;
    setError(error, errnoError(errno, QStringLiteral("%1 could not be made").arg(target)));
    return false;
}

bool BundleFiles::placeNewFile(const QString& target, const QByteArray& bytes, Error* error) {
    const QFileInfo targetInfo(target);
    const ScopedFd parentFd{openParentOf(targetInfo, error)};
    if (parentFd.fd < 0)
        return false;
    // Short, so that it fits wherever the final name fits.
    const QByteArray temporary =
        ".plovik-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
    int failure = 0;
    {
        // O_EXCL: whatever is at the name, a link included, makes the open fail.
        const ScopedFd fd{::openat(parentFd.fd, temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (fd.fd < 0) {
            setError(error,
                     errnoError(errno, QStringLiteral("A file beside %1 could not be made").arg(target)));
            return false;
        }
        if (!fd.writeAll(bytes))
            failure = errno != 0 ? errno : EIO;
    }
    if (failure == 0 && !renameWithoutReplacing(parentFd.fd, temporary.constData(), parentFd.fd,
                                                encoded(targetInfo.fileName()).constData()))
        failure = errno;
    if (failure == 0)
        return true;
    ::unlinkat(parentFd.fd, temporary.constData(), 0);
    setError(error, errnoError(failure, QStringLiteral("%1 could not be made").arg(target)));
    return false;
}

bool BundleFiles::removeBundle(const QString& bundle, Error* error) {
    if (entryAt(bundle) != Entry::Folder) {
        setError(error, Error::posix(
                            ENOTDIR,
                            QStringLiteral("%1 is not a bundle folder; it was left as it is.").arg(bundle)));
        return false;
    }
    const int bundleFd = openBundleFolder(bundle, false, error);
    if (bundleFd < 0)
        return false;
    DIR* listing = ::fdopendir(bundleFd);
    if (!listing) {
        ::close(bundleFd);
        setError(error, errnoError(errno, QStringLiteral("%1 could not be read").arg(bundle)));
        return false;
    }
    // Only our own names: "data", "progress" and progress files left half written.
    bool ownsFiles = false;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        const bool ours = name == "data" || name == "progress" || name.startsWith("progress.");
        if (ours && isRegularFileIn(bundleFd, entry->d_name)) {
            ownsFiles = ownsFiles || name == "data" || name == "progress";
            ::unlinkat(bundleFd, entry->d_name, 0);
        }
    }
    if (!ownsFiles) {
        ::closedir(listing);
        setError(
            error,
            Error::posix(ENOENT, QStringLiteral("%1 holds no download; it was left as it is.").arg(bundle)));
        return false;
    }
    // Removed while still open: the folder's own disk block is then freed as it is closed, not
    // within the removal, which holds the lock of the folder around it. Freeing waits for the disk
    // where the file system discards freed blocks at once (a millisecond here), and every download
    // of that folder that makes its bundle or takes its final name meanwhile waited with it.
    const int removed = ::rmdir(encoded(bundle).constData());
    const int code = errno;
    ::closedir(listing);
    if (removed != 0) {
        setError(error, errnoError(code, QStringLiteral("%1 could not be removed").arg(bundle)));
        return false;
    }
    return true;
}

} // namespace plovik
