/*
 * Remembers a file by its path together with its device and inode numbers, so that it can be found
 * again after a rename within its folder. create() takes the numbers from the file system, data()
 * and fromData() turn the bookmark into bytes and back, and resolve() tries the stored path first
 * and then searches the folder for the same numbers. An item moved to another folder is not found.
 */
#include "platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace plovik {

namespace {

// This must contain no newline, since fromData() compares it with the first line; changing it
// makes data saved earlier invalid.
constexpr char dataMagic[] = "PKBOOKMARK1";

// An inode number is unique only within one device, so both must match.
bool isSameItem(const struct stat& status, quint64 device, quint64 inode) {
    return static_cast<quint64>(status.st_dev) == device && static_cast<quint64>(status.st_ino) == inode;
}

Error notFound(const QString& path) {
    return Error::posix(
        ENOENT, QStringLiteral("The file \"%1\" could not be found.").arg(QFileInfo(path).fileName()));
}

// The name under which the item now stands in folder, or a null string.
QString findInFolder(const QString& folder, quint64 device, quint64 inode) {
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened gives the same answer as one without the item.
    if (!directory)
        return {};
    QString found;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        // Links are not followed, so a symbolic link that points to the item is not taken for the
        // item itself.
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            isSameItem(status, device, inode)) {
            found = QFile::decodeName(name);
            break;
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace

Bookmark::Bookmark(QString path, quint64 device, quint64 inode)
    : path_(std::move(path)), device_(device), inode_(inode) {}

std::optional<Bookmark> Bookmark::create(const QUrl& fileUrl, unsigned /*options*/, Error* error) {
    if (!fileUrl.isLocalFile() || fileUrl.toLocalFile().isEmpty()) {
        setError(error, Error::posix(EINVAL, QStringLiteral("A bookmark can only be made of a local file.")));
        return std::nullopt;
    }
    // The path is made absolute because fromData() accepts only paths that start with a slash.
    // This works on the text alone and leaves symbolic links in place, whereas stat() below
    // follows them and reports the target's numbers.
    const QString path = QDir::cleanPath(QFileInfo(fileUrl.toLocalFile()).absoluteFilePath());
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        setError(error, errno == ENOENT ? notFound(path) : Error::posix(errno));
        return std::nullopt;
    }
    return Bookmark(path, static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino));
}

std::optional<Bookmark> Bookmark::fromData(const QByteArray& data, Error* error) {
    // Layout: the magic line, the device and inode in decimal on a line each, then the path.
    const QList<QByteArray> lines = data.split('\n');
    // A file name may itself contain newlines, so more than four lines are valid and the path is
    // cut from the data, not taken from lines[3].
    if (lines.size() >= 4 && lines[0] == dataMagic) {
        bool deviceOk = false;
        bool inodeOk = false;
        const quint64 device = lines[1].toULongLong(&deviceOk);
        const quint64 inode = lines[2].toULongLong(&inodeOk);
        // The 3 stands for the newlines after the first three lines. With device 7 and inode 42
        // the path starts at 11 + 1 + 2 + 3 = 17.
        const qsizetype pathStart = lines[0].size() + lines[1].size() + lines[2].size() + 3;
        const QByteArray path = data.mid(pathStart);
        if (deviceOk && inodeOk && path.startsWith('/') && !path.contains('\0'))
            return Bookmark(QFile::decodeName(path), device, inode);
    }
    setError(error, Error::posix(EINVAL, QStringLiteral("The bookmark data is not valid.")));
    return std::nullopt;
}

QByteArray Bookmark::bookmarkData(const QUrl& fileUrl, unsigned options, Error* error) {
    const std::optional<Bookmark> bookmark = create(fileUrl, options, error);
    // An empty array can only mean failure, since real data starts with the magic line.
    return bookmark ? bookmark->data() : QByteArray();
}

std::optional<QUrl> Bookmark::resolveData(const QByteArray& data, unsigned options, bool* isStale,
                                          Error* error) {
    const std::optional<Bookmark> bookmark = fromData(data, error);
    if (!bookmark)
        return std::nullopt;
    return bookmark->resolve(options, isStale, error);
}

QByteArray Bookmark::data() const {
    return QByteArray(dataMagic) + '\n' + QByteArray::number(device_) + '\n' + QByteArray::number(inode_) +
           '\n' + QFile::encodeName(path_);
}

std::optional<QUrl> Bookmark::resolve(unsigned /*options*/, bool* isStale, Error* error) const {
    if (isStale)
        *isStale = false;
    struct stat status {};
    // Existence alone is not enough: if the item was renamed and another file took its old name,
    // the numbers differ and the search below finds the renamed one.
    if (::stat(QFile::encodeName(path_).constData(), &status) == 0 && isSameItem(status, device_, inode_))
        return QUrl::fromLocalFile(path_);

    const QFileInfo original(path_);
    const QString renamed = findInFolder(original.path(), device_, inode_);
    if (renamed.isNull()) {
        setError(error, notFound(path_));
        return std::nullopt;
    }
    // The bookmark itself keeps the old path, so a stale result tells the caller that a new one
    // has to be made from the returned URL to record the new name.
    if (isStale)
        *isStale = true;
    return QUrl::fromLocalFile(QDir(original.path()).filePath(renamed));
}

} // namespace plovik
