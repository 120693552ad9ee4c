/*
 * Wraps a transfer run by the browser as a download record. A new record starts out running, the
 * note methods then feed it name, size, bytes and outcome, and stopping it cancels the browser's
 * transfer. Only the source address is archived, so a restored record has no transfer and fails
 * when it is made ready. The mutex covers the record's own four fields, while the base class
 * setters are called outside it.
 */
#include "engine/URLRemoteFile.h"

#include "common/ErrorDomains.h"
#include "common/MainThreadObject.h"
#include "engine/BundleFiles.h"
#include "platform/ArchiveFields.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace plovik {

namespace {
const QString sourceURLKey = QStringLiteral("sourceURL");
const QStringList recordSuperclasses{QStringLiteral("RemoteFile"), QStringLiteral("NSObject")};
} // namespace

URLRemoteFile::URLRemoteFile() {
    setSupportsControl(false);
    setSupportsMultipartDownloads(false);
    setSupportsRecovery(false);
}

// Serves as the name until the browser suggests one that is not empty.
QString URLRemoteFile::nameForSource(const QUrl& source) {
    return QStringLiteral("Download from %1").arg(source.toString());
}

std::shared_ptr<URLRemoteFile> URLRemoteFile::create(std::shared_ptr<BrowserDownload> download,
                                                     const QUrl& directory, const QUrl& source) {
    auto record = makeMainThreadShared(new URLRemoteFile());
    {
        // The lock ends before the setters below: the mutex is not recursive, so code reached from
        // them that calls basePath() or browserDownload() would deadlock under it.
        std::lock_guard lock(record->mutex_);
        record->download_ = std::move(download);
        record->basePath_ = directory;
        record->sourceURL_ = source;
    }
    // Without a transfer, the page address stands in for the request address.
    record->setURL(record->download_ ? record->download_->requestURL() : source);
    record->setSuggestedFileName(nameForSource(source));
    // Running before the list knows of it; the last step starts the speed recording.
    record->setCurrentState(RF_READYING);
    record->setCurrentState(RF_READY);
    record->setCurrentState(RF_RUNNING);
    return record;
}

// Gives null when the fields can't be read or the source is missing or empty. The restored record
// has neither folder nor transfer, so its finalFilePath is empty.
std::shared_ptr<URLRemoteFile> URLRemoteFile::createWithArchive(const ArchiveValue& archived) {
    const std::optional<ArchiveFields> fields = archived.toObject(archiveClassName());
    if (!fields)
        return nullptr;
    const std::optional<QUrl> source = fields->url(sourceURLKey);
    if (!source || source->isEmpty())
        return nullptr;
    auto record = makeMainThreadShared(new URLRemoteFile());
    {
        std::lock_guard lock(record->mutex_);
        record->sourceURL_ = *source;
    }
    record->setURL(*source);
    record->setSuggestedFileName(nameForSource(*source));
    return record;
}

ArchiveValue URLRemoteFile::archive() const {
    return ArchiveValue::fromObject(archiveClassName(),
                                    ArchiveFields{{sourceURLKey, ArchiveValue::fromUrl(sourceURL())}},
                                    recordSuperclasses);
}

QUrl URLRemoteFile::sourceURL() const {
    std::lock_guard lock(mutex_);
    return sourceURL_;
}

QUrl URLRemoteFile::basePath() const {
    std::lock_guard lock(mutex_);
    return basePath_;
}

// The returned pointer keeps the transfer alive after the lock is released.
std::shared_ptr<BrowserDownload> URLRemoteFile::browserDownload() const {
    std::lock_guard lock(mutex_);
    return download_;
}

std::optional<BrowserResponse> URLRemoteFile::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

// An empty address or name leaves the earlier one in place, while the size is passed on exactly as
// reported.
void URLRemoteFile::noteServerResponse(const BrowserResponse& response) {
    {
        std::lock_guard lock(mutex_);
        response_ = response;
    }
    if (!response.url.isEmpty())
        setURL(response.url);
    setFileSize(response.expectedContentLength);
    if (!response.suggestedFilename.isEmpty())
        setSuggestedFileName(response.suggestedFilename);
}

// Takes the bytes of one note, not a running total: notes of 100 and 50 add up to 150. Reading and
// setting the total are two steps, so calls must not overlap.
void URLRemoteFile::noteBytesDownloaded(qint64 bytes) {
    setTotalBytesDownloaded(totalBytesDownloaded() + bytes);
    speedometer().noteBytesReceived(bytes);
}

void URLRemoteFile::noteSuggestedFileName(const QString& name) {
    if (!name.isEmpty())
        setSuggestedFileName(name);
}

void URLRemoteFile::noteSucceeded() {
    setCurrentState(RF_SUCCEEDED);
    const QUrl file = finalFilePath();
    if (file.isLocalFile()) {
        // setFileTime needs an open file, and ReadWrite keeps the contents where WriteOnly alone
        // would cut them. If opening fails, the record still counts as succeeded.
        QFile written(file.toLocalFile());
        if (written.open(QIODevice::ReadWrite))
            written.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
}

void URLRemoteFile::noteFailedWithError(const Error& error) {
    failWithError(error);
}

bool URLRemoteFile::saveProgress(Error*) {
    return true;
}

bool URLRemoteFile::removeFiles(Error* error) {
    // A record that holds an error leaves the disk untouched.
    if (this->error())
        return true;
    const QUrl file = finalFilePath();
    if (!file.isLocalFile())
        return true;
    const QString path = file.toLocalFile();
    // The engine deletes its file itself once its download is cancelled, on a thread of its own,
    // so the file may go between the look and the removal: only one still there is an error.
    if (BundleFiles::entryAt(path) == BundleFiles::Entry::RegularFile && !QFile::remove(path) &&
        BundleFiles::entryAt(path) != BundleFiles::Entry::Missing)
        setError(error, Error::posix(EACCES, QStringLiteral("Could not remove %1.").arg(path)));
    return true;
}

bool URLRemoteFile::moveBundleTo(const QUrl&, Error* error) {
    setError(error, Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::IllegalState,
                          QStringLiteral("A download of the browser cannot be moved.")));
    return false;
}

bool URLRemoteFile::renameFinalFile(const QString&, Error* error) {
    setError(error, Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::IllegalState,
                          QStringLiteral("A download of the browser cannot be renamed.")));
    return false;
}

// Changes made through the result reach this same record. The cast is needed because
// shared_from_this gives a pointer to const here.
std::shared_ptr<RemoteFile> URLRemoteFile::copy() const {
    return std::const_pointer_cast<RemoteFile>(shared_from_this());
}

// Folder "/home/dl" and name "a.zip" give "/home/dl/a.zip"; a slash already at the end is not
// doubled. The empty result for a missing folder or name is not a local file, which makes
// noteSucceeded and removeFiles skip their file work.
QUrl URLRemoteFile::finalFilePath() const {
    const QUrl folder = basePath();
    const QString name = fileName();
    if (folder.isEmpty() || name.isEmpty())
        return {};
    QString path = folder.toLocalFile();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QUrl::fromLocalFile(path + name);
}

bool URLRemoteFile::doMakeReady(const PKAuthTokenPtr&, Error* error) {
    if (sourceURL().isEmpty() || browserDownload())
        return true;
    // Restored from a saved queue: the transfer is gone with the browser that ran it. As an HTML
    // page, the scheduler opens the browser on the page it came from.
    const Error failure(ErrorDomain::remoteFile(), RemoteFileErrorCode::HTMLPage);
    // The failure is both recorded on the record and handed to the caller.
    failWithError(failure);
    setError(error, failure);
    return false;
}

// There is nothing to start, as the browser is already transferring.
bool URLRemoteFile::doDownload(Error*) {
    return true;
}

void URLRemoteFile::onStop() {
    RemoteFile::onStop();
    // The pointer is fetched under the lock but cancel() runs without it, so a reaction to the
    // cancelling can use the accessors.
    if (const std::shared_ptr<BrowserDownload> download = browserDownload())
        download->cancel();
}

} // namespace plovik
