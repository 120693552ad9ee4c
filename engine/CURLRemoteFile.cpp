#include "engine/CURLRemoteFile.h"

#include "common/ErrorDomains.h"
#include "common/FileURLIsReachable.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/MainThreadObject.h"
#include "engine/CurlScout.h"
#include "platform/ArchiveFields.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plovik {

namespace {

const QString bundleExtension = QStringLiteral("pkdownload");

Error remoteFileError(qint64 code, const QString& description, const QString& suggestion = {}) {
    return Error(ErrorDomain::remoteFile(), code, description, suggestion);
}

Error posixError(int code, const QString& description = {}) {
    return Error::posix(code, description);
}

Error posixErrorFromErrno() {
    const int code = errno;
    return Error::posix(code, QString::fromLocal8Bit(std::strerror(code)));
}

QUrl withoutPassword(const QUrl& url) {
    return url.adjusted(QUrl::RemovePassword);
}

// Moves from to to without replacing a file already at to.
bool moveWithoutReplacing(const QString& from, const QString& to, Error* error) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) { // a file system without RENAME_NOREPLACE
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
            ::unlink(QFile::encodeName(from).constData());
            return true;
        }
    }
    setError(error, posixErrorFromErrno());
    return false;
}

bool removeItem(const QString& path, Error* error) {
    QFileInfo info(path);
    const bool removed =
        info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        setError(error, posixError(EACCES, QStringLiteral("Could not remove %1.").arg(path)));
    return removed;
}

} // namespace

CURLRemoteFile::CURLRemoteFile() {
    setSupportsRecovery(true);
    setSupportsRenaming(true);
}

CURLRemoteFile::~CURLRemoteFile() {
    for (const CurlEasyPtr& handle : easyHandles_)
        handle->setDelegate(nullptr);
    closeDataFile();
}

std::shared_ptr<CURLRemoteFile> CURLRemoteFile::create(const QUrl& url, quint64 partitions,
                                                       const QUrl& directory) {
    auto record = makeMainThreadShared(new CURLRemoteFile());
    record->setURL(url);
    record->setBasePath(directory);
    record->requestedPartitions_.store(partitions);
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QStringLiteral("/"))
        name = url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    record->setSuggestedFileName(name);
    return record;
}

std::shared_ptr<CURLRemoteFile> CURLRemoteFile::createWithBundleFile(const QUrl& bundle) {
    auto record = makeMainThreadShared(new CURLRemoteFile());
    const QFileInfo bundleInfo(bundle.toLocalFile());
    record->setBasePath(QUrl::fromLocalFile(bundleInfo.absolutePath()));
    QString name = bundleInfo.fileName();
    if (name.endsWith(QStringLiteral(".pkdownload")))
        name.chop(11);
    record->setSuggestedFileName(name);
    record->setRecoveredSession(true);
    if (!record->progressFileExists()) {
        record->failWithError(posixError(ENOENT));
        return record;
    }
    Error failure;
    const bool loaded = record->loadProgressFile(
        record->progressFilePath(), &failure, [&](const ProgressFile& progress, Error*) {
            record->setURL(progress.URL);
            record->setReferer(progress.HTTPReferer);
            record->setRequestedPartitions(progress.easyHandles.size());
            return true;
        });
    if (!loaded)
        record->failWithError(failure);
    return record;
}

std::shared_ptr<RemoteFile> CURLRemoteFile::copy() const {
    if (bundleExists())
        return createWithBundleFile(bundlePath());
    return create(URL(), requestedPartitions(), basePath());
}

ArchiveValue CURLRemoteFile::archive() const {
    return ArchiveValue::fromObject(
        QStringLiteral("CURLRemoteFile"),
        ArchiveFields{{QStringLiteral("bundlePath"), ArchiveValue::fromUrl(bundlePath())}},
        {QStringLiteral("RemoteFile"), QStringLiteral("NSObject")});
}

std::shared_ptr<CURLRemoteFile> CURLRemoteFile::createWithArchive(const ArchiveValue& archived) {
    const std::optional<ArchiveFields> fields = archived.toObject(QStringLiteral("CURLRemoteFile"));
    if (!fields)
        return nullptr;
    const std::optional<QUrl> bundle = fields->url(QStringLiteral("bundlePath"));
    if (!bundle || !bundle->isLocalFile())
        return nullptr;
    return createWithBundleFile(*bundle);
}

// --- properties ------------------------------------------------------------------------------

QUrl CURLRemoteFile::referer() const {
    std::lock_guard lock(engineMutex_);
    return referer_;
}

void CURLRemoteFile::setReferer(const QUrl& referer) {
    {
        std::lock_guard lock(engineMutex_);
        referer_ = referer;
    }
    postToMainThread(this, [this] { emit refererChanged(); });
}

PKAuthTokenPtr CURLRemoteFile::authToken() const {
    std::lock_guard lock(engineMutex_);
    return authToken_;
}

std::vector<CurlEasyPtr> CURLRemoteFile::easyHandles() const {
    std::lock_guard lock(engineMutex_);
    return easyHandles_;
}

void CURLRemoteFile::setEasyHandles(std::vector<CurlEasyPtr> handles) {
    {
        std::lock_guard lock(engineMutex_);
        easyHandles_ = std::move(handles);
    }
    postToMainThread(this, [this] {
        emit easyHandlesChanged();
        announceProgress();
    });
}

void CURLRemoteFile::setRequestedPartitions(quint64 partitions) {
    requestedPartitions_.store(partitions);
    postToMainThread(this, [this] {
        emit requestedPartitionsChanged();
        emit partitionCountChanged();
    });
}

quint64 CURLRemoteFile::partitionCount() const {
    return supportsMultipartDownloads() ? requestedPartitions() : 1;
}

QUrl CURLRemoteFile::basePath() const {
    std::lock_guard lock(engineMutex_);
    return basePath_;
}

void CURLRemoteFile::setBasePath(const QUrl& folder) {
    {
        std::lock_guard lock(engineMutex_);
        if (basePath_ == folder)
            return;
        basePath_ = folder;
    }
    announce(&RemoteFile::bundlePathChanged);
}

QByteArray CURLRemoteFile::bundleBookmark() const {
    std::lock_guard lock(engineMutex_);
    return bundleBookmark_;
}

QByteArray CURLRemoteFile::finalFileBookmark() const {
    std::lock_guard lock(engineMutex_);
    return finalFileBookmark_;
}

qint64 CURLRemoteFile::totalBytesDownloaded() const {
    qint64 total = 0;
    for (const CurlEasyPtr& handle : easyHandles())
        total += handle->totalBytesDownloaded();
    return total;
}

void CURLRemoteFile::announceProgress() {
    RemoteFile::announceProgress();
    for (const CurlEasyPtr& handle : easyHandles())
        handle->announceProgress();
}

// --- locations -------------------------------------------------------------------------------

QUrl CURLRemoteFile::bundlePath() const {
    const QByteArray bookmark = bundleBookmark();
    if (!bookmark.isEmpty()) {
        const std::optional<QUrl> resolved =
            Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope);
        if (!resolved || QFileInfo(resolved->toLocalFile()).suffix() != bundleExtension)
            return {};
        return *resolved;
    }
    const QUrl base = basePath();
    if (base.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(base.toLocalFile()).filePath(fileName() + QStringLiteral(".pkdownload")));
}

QUrl CURLRemoteFile::finalFilePath() const {
    const QByteArray bookmark = finalFileBookmark();
    if (!bookmark.isEmpty()) {
        return Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope).value_or(QUrl());
    }
    const QUrl base = basePath();
    if (base.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(base.toLocalFile()).filePath(displayName()));
}

QUrl CURLRemoteFile::progressFilePath() const {
    const QUrl bundle = bundlePath();
    if (basePath().isEmpty() || bundle.isEmpty())
        return {};
    return QUrl::fromLocalFile(bundle.toLocalFile() + QStringLiteral("/progress"));
}

QUrl CURLRemoteFile::tempFilePath() const {
    const QUrl bundle = bundlePath();
    if (basePath().isEmpty() || bundle.isEmpty())
        return {};
    return QUrl::fromLocalFile(bundle.toLocalFile() + QStringLiteral("/data"));
}

bool CURLRemoteFile::hasAccessToBasePath() const {
    const QUrl base = basePath();
    return !base.isEmpty() && ::access(QFile::encodeName(base.toLocalFile()).constData(), R_OK) == 0;
}

bool CURLRemoteFile::bundleExists() const {
    return FileURLIsReachable(bundlePath());
}

bool CURLRemoteFile::finalFileExists() const {
    return FileURLIsReachable(finalFilePath());
}

bool CURLRemoteFile::progressFileExists() const {
    return FileURLIsReachable(progressFilePath());
}

// --- preparation -----------------------------------------------------------------------------

bool CURLRemoteFile::failPreparation(const Error& failure, Error* error) {
    failWithError(failure);
    setError(error, failure);
    return false;
}

Error CURLRemoteFile::stoppedError() {
    return remoteFileError(RemoteFileErrorCode::IllegalState,
                           QStringLiteral("Cannot make ready a download which has already stopped."));
}

bool CURLRemoteFile::doMakeReady(const PKAuthTokenPtr& token, Error* error) {
    {
        std::lock_guard lock(engineMutex_);
        authToken_ = token;
    }
    if (currentState() == RF_STOPPED)
        return failPreparation(stoppedError(), error);
    if (!hasAccessToBasePath())
        return failPreparation(remoteFileError(RemoteFileErrorCode::NoAccessToBasePath,
                                               QStringLiteral("No access to base path. Was the file moved?")),
                               error);
    PKLogInfo("Readying {} with {} connections", URL(), requestedPartitions());
    Error failure;
    if (!probe(token, &failure) || !prepareRanges(&failure) || !prepareFiles(&failure))
        return failPreparation(failure, error);
    return true;
}

bool CURLRemoteFile::probe(const PKAuthTokenPtr& token, Error* error) {
    CurlScout scout(URL());
    {
        std::lock_guard lock(engineMutex_);
        activeScout_ = &scout;
    }
    // A stop while the probe runs ends it (onStop); the probe then reports the abort.
    if (currentState() == RF_STOPPED)
        scout.requestStop();
    const Error probeError = scout.runScoutAndGetErrorUsingAuth(token, referer());
    {
        std::lock_guard lock(engineMutex_);
        activeScout_ = nullptr;
    }
    if (probeError) {
        if (scout.requiresAuthentication())
            setError(error,
                     Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication,
                           probeError.description(), probeError.recoverySuggestion(), probeError.userInfo()));
        else
            setError(error, probeError);
        return false;
    }
    // A record stopped meanwhile makes no files.
    if (currentState() == RF_STOPPED) {
        setError(error, stoppedError());
        return false;
    }
    if (scout.isHTMLPage()) {
        setError(error,
                 remoteFileError(RemoteFileErrorCode::HTMLPage,
                                 QStringLiteral("This is just an HTML page. Perhaps you meant to download a "
                                                "file listed within?")));
        return false;
    }
    setSupportsMultipartDownloads(scout.supportsMultipartDownloads());
    setFileSize(scout.contentLength());
    setSuggestedFileName(scout.suggestedFilename());
    return true;
}

bool CURLRemoteFile::bundleHasSavedProgress(const QUrl& bundle) {
    return bundle.isLocalFile() && QFileInfo(bundle.toLocalFile() + QStringLiteral("/progress")).size() > 0;
}

bool CURLRemoteFile::prepareRanges(Error* error) {
    if (!bundleExists() || !bundleHasSavedProgress(bundlePath())) {
        setEasyHandles(createCurlHandles());
        return true;
    }
    if (!loadProgressFile(progressFilePath(), error, [this](const ProgressFile& progress, Error* checkError) {
            return checkProgressAgainstProbe(progress, checkError);
        }))
        return false;
    setRecoveredSession(true);
    return true;
}

bool CURLRemoteFile::prepareFiles(Error* error) {
    Error filesError;
    if (!ensureFiles(&filesError)) {
        if (filesError.is(ErrorDomain::posix(), EEXIST))
            filesError = Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists);
        setError(error, filesError);
        return false;
    }
    return saveProgress(error);
}

bool CURLRemoteFile::checkProgressAgainstProbe(const ProgressFile& progress, Error* error) {
    if (withoutPassword(progress.URL) != withoutPassword(URL()) || progress.fileSize != fileSize()) {
        setError(error,
                 remoteFileError(
                     RemoteFileErrorCode::ProgressFileMismatch,
                     QStringLiteral("The progressfile we opened did not match the web content or URL."),
                     QStringLiteral("Try deleting the incomplete .pkdownload: double click to "
                                    "open the bundle in the file manager.")));
        return false;
    }
    RunOnMainThreadSync([&] {
        setReferer(progress.HTTPReferer);
        // The archive holds the address without its password: the ranges fetch the record's own.
        std::vector<CurlEasyPtr> handles;
        for (const CurlEasyPtr& archived : progress.easyHandles) {
            // Without a range nothing can be asked from the middle: such a handle starts over.
            const qint64 offset =
                archived->upperBound() == 0 ? archived->lowerBound() : archived->currentOffset();
            auto handle = CurlEasy::decoded(URL(), archived->lowerBound(), archived->upperBound(), offset);
            handle->setReferer(referer());
            handle->setDelegate(this);
            handle->setAuthToken(authToken());
            handles.push_back(std::move(handle));
        }
        setEasyHandles(std::move(handles));
    });
    return true;
}

std::vector<CurlEasyPtr> CURLRemoteFile::createCurlHandles() const {
    std::vector<CurlEasyPtr> handles;
    const qint64 size = fileSize();
    const QUrl url = URL();
    const PKAuthTokenPtr token = authToken();
    auto* delegate = const_cast<CURLRemoteFile*>(this);
    if (size == 0) {
        auto handle = CurlEasy::create(url, token, delegate);
        handle->setReferer(referer());
        handles.push_back(std::move(handle));
        return handles;
    }
    const quint64 partitions = std::max<quint64>(partitionCount(), 1);
    const auto chunk = static_cast<qint64>(static_cast<quint64>(size) / partitions);
    const qint64 minimum =
        std::max<qint64>(UserDefaults::standard().integer(SettingsKey::minimumChunkSize()), 1);
    const qint64 step = chunk < minimum ? minimum : chunk;
    qint64 lower = 0;
    for (bool last = false; !last; lower = handles.back()->upperBound()) {
        qint64 upper = lower + step;
        if (upper + minimum > size) {
            upper = size;
            last = true;
        }
        auto handle = CurlEasy::create(url, lower, upper, token, delegate);
        handle->setReferer(referer());
        handles.push_back(std::move(handle));
    }
    return handles;
}

// --- transfer --------------------------------------------------------------------------------

qint64 CURLRemoteFile::writeData(QByteArrayView block, qint64 location) {
    const int fd = file_.load(std::memory_order_acquire);
    qint64 written = 0;
    while (written < block.size()) {
        const ssize_t result =
            fd < 0 ? -1
                   : ::pwrite(fd, block.data() + written, static_cast<size_t>(block.size() - written),
                              static_cast<off_t>(location + written));
        if (result < 0) {
            if (fd >= 0 && errno == EINTR)
                continue;
            const QString reason = fd < 0 ? QStringLiteral("The data file is not open.")
                                          : QString::fromLocal8Bit(std::strerror(errno));
            failWithError(remoteFileError(RemoteFileErrorCode::WriteFailed, reason));
            return -1;
        }
        written += result;
    }
    noteBytesWritten(written);
    return written;
}

bool CURLRemoteFile::doDownload(Error* error) {
    const std::vector<CurlEasyPtr> handles = easyHandles();
    curlMulti_ = std::make_unique<CurlMulti>(handles);
    curlMulti_->downloadAndBlock();
    postToMainThread(this, [this] { announceProgress(); });
    Error failure;
    for (const CurlEasyPtr& handle : handles)
        if (Error handleError = handle->error())
            failure = handleError;
    if (failure) {
        // Every offset counts only bytes already in the data file, so the end of a failed or
        // stopped attempt can always be kept: the next attempt continues from here instead of
        // from the last periodic save.
        Error ignored;
        writeProgressFile(&ignored);
        setError(error, failure);
        return false;
    }
    closeDataFile();
    return finalizeFile(error);
}

void CURLRemoteFile::requestOnAllHandles(void (CurlEasy::*request)()) {
    for (const CurlEasyPtr& handle : easyHandles())
        (handle.get()->*request)();
}

void CURLRemoteFile::onPause() {
    RemoteFile::onPause();
    requestOnAllHandles(&CurlEasy::requestPause);
}

void CURLRemoteFile::onResume() {
    RemoteFile::onResume();
    requestOnAllHandles(&CurlEasy::requestResume);
}

void CURLRemoteFile::onFail() {
    RemoteFile::onFail();
    requestOnAllHandles(&CurlEasy::requestStop);
}

void CURLRemoteFile::onStop() {
    RemoteFile::onStop();
    requestOnAllHandles(&CurlEasy::requestStop);
    std::lock_guard lock(engineMutex_);
    if (activeScout_)
        activeScout_->requestStop();
}

void CURLRemoteFile::closeDataFile() {
    const int fd = file_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// --- bundle ----------------------------------------------------------------------------------

bool CURLRemoteFile::ensureFiles(Error* error) {
    if (finalFileExists()) {
        setError(error, posixError(EEXIST));
        return false;
    }
    const QString bundle = bundlePath().toLocalFile();
    if (bundle.isEmpty()) {
        setError(error,
                 posixError(ENOENT, QStringLiteral("Could not create file handle to temp file path.")));
        return false;
    }
    if (!QFileInfo::exists(bundle) && ::mkdir(QFile::encodeName(bundle).constData(), 0755) != 0) {
        setError(error, posixErrorFromErrno());
        return false;
    }
    Error bookmarkError;
    const QByteArray bookmark = Bookmark::bookmarkData(QUrl::fromLocalFile(bundle),
                                                       Bookmark::CreationWithSecurityScope, &bookmarkError);
    if (bookmark.isEmpty()) {
        setError(error, bookmarkError);
        return false;
    }
    {
        std::lock_guard lock(engineMutex_);
        bundleBookmark_ = bookmark;
    }
    const QByteArray dataPath = QFile::encodeName(tempFilePath().toLocalFile());
    const int fd = ::open(dataPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error,
                 posixError(ENOENT, QStringLiteral("Could not create file handle to temp file path.")));
        return false;
    }
    const std::vector<CurlEasyPtr> handles = easyHandles();
    if (handles.size() == 1 && handles[0]->upperBound() == 0 && handles[0]->currentOffset() == 0 &&
        ::ftruncate(fd, 0) != 0) { // a download of unknown size starts over from an empty file
        setError(error, posixErrorFromErrno());
        ::close(fd);
        return false;
    }
    const int previous = file_.exchange(fd);
    if (previous >= 0)
        ::close(previous);
    const QString progress = progressFilePath().toLocalFile();
    if (!QFileInfo::exists(progress)) {
        QFile empty(progress);
        empty.open(QIODevice::WriteOnly);
        empty.close();
        if (!QFileInfo::exists(progress)) {
            setError(error, posixError(ENOENT, QStringLiteral("Progress file could not be created.")));
            return false;
        }
    }
    return true;
}

bool CURLRemoteFile::saveProgress(Error* error) {
    if (this->error()) {
        setError(error, remoteFileError(RemoteFileErrorCode::RefusedToSave,
                                        QStringLiteral("Refusing to save with fault")));
        return false;
    }
    return writeProgressFile(error);
}

bool CURLRemoteFile::writeProgressFile(Error* error) {
    ProgressFile progress;
    progress.URL = withoutPassword(URL());
    progress.fileSize = fileSize();
    progress.easyHandles = easyHandles();
    progress.HTTPReferer = referer();
    return progress.write(progressFilePath().toLocalFile(), error);
}

bool CURLRemoteFile::loadProgressFile(const QUrl& progressFile, Error* error,
                                      const ProgressCheck& onSuccess) {
    QFile file(progressFile.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, remoteFileError(RemoteFileErrorCode::ProgressFileUnreadable,
                                        QStringLiteral("Progress file could not be opened.")));
        return false;
    }
    ProgressFile progress;
    if (!ProgressFile::decode(file.readAll(), progress, error))
        return false;
    return onSuccess(progress, error);
}

bool CURLRemoteFile::finalizeFile(Error* error) {
    const QUrl data = tempFilePath();
    const QUrl target = finalFilePath();
    if (data.isEmpty() || target.isEmpty()) {
        setError(error, posixError(ENOENT, QStringLiteral("Progress file could not be opened.")));
        return false;
    }
    const QString bundle = bundlePath().toLocalFile();
    Error moveError;
    const bool moved = moveWithoutReplacing(data.toLocalFile(), target.toLocalFile(), &moveError);
    const QByteArray bookmark = Bookmark::bookmarkData(target, Bookmark::CreationWithSecurityScope);
    if (!bookmark.isEmpty()) {
        std::lock_guard lock(engineMutex_);
        finalFileBookmark_ = bookmark;
    }
    if (!moved) {
        setError(error, moveError);
        return false;
    }
    {
        std::lock_guard lock(engineMutex_);
        bundleBookmark_.clear();
    }
    return QDir(bundle).removeRecursively();
}

bool CURLRemoteFile::moveBundleTo(const QUrl& folder, Error* error) {
    if (folder.isEmpty()) {
        setError(error, posixError(ENOENT));
        return false;
    }
    if (QDir::cleanPath(folder.toLocalFile()) == QDir::cleanPath(basePath().toLocalFile())) {
        setBasePath(folder);
        return true;
    }
    const QString from = bundlePath().toLocalFile();
    setBasePath(folder);
    {
        std::lock_guard lock(engineMutex_);
        bundleBookmark_.clear();
    }
    const QString to = bundlePath().toLocalFile();
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        setError(error, posixErrorFromErrno());
        return false;
    }
    return true;
}

bool CURLRemoteFile::renameFinalFile(const QString& name, Error* error) {
    if (name.isNull()) {
        setError(error, posixError(EINVAL));
        return false;
    }
    if (!finalFileBookmark().isEmpty()) {
        setError(error, Error(ErrorDomain::plovik(), PlovikErrorCode::General,
                              QStringLiteral("Cannot rename files that are finalized!")));
        return false;
    }
    setRenamedName(name);
    return true;
}

bool CURLRemoteFile::removeFiles(Error* error) {
    if (finalFileExists())
        removeItem(finalFilePath().toLocalFile(), error);
    if (bundleExists())
        removeItem(bundlePath().toLocalFile(), error);
    return true;
}

} // namespace plovik
