#include "engine/CURLRemoteFile.h"

#include "common/ErrorDomains.h"
#include "common/FileURLIsReachable.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/MainThreadObject.h"
#include "engine/BundleFiles.h"
#include "engine/CurlScout.h"
#include "engine/HeldBodyBudget.h"
#include "engine/PosixDataFile.h"
#include "engine/ProgressSaveQueue.h"
#include "engine/RangePartition.h"
#include "engine/ScopedFd.h"
#include "engine/TransferPass.h"
#include "engine/TransferRateLimits.h"
#include "platform/ApplicationDefaults.h"
#include "platform/ArchiveFields.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace plovik {

namespace {

const QString bundleExtension = QStringLiteral("pkdownload");

// A file no larger than this that the probe can read in full is downloaded by the probe's own
// request: one connection and one request instead of two of each. A larger body moves faster
// through the transfer (its large receive buffer, downloads started beside the readying ones)
// than through the probe, which reads 16 KiB at a time.
constexpr qint64 wholeBodyLimit = 256 * 1024;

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

// A bundle left before its first save (or whose first save a power failure took) holds no
// address: the download can start over only from a record that knows it, such as the saved
// queue's. Final, as no retry of the bundle alone can mend it.
Error nothingSavedError() {
    return remoteFileError(
        RemoteFileErrorCode::ProgressFileUnreadable,
        QStringLiteral("The bundle holds no saved progress yet, so it does not tell the address to "
                       "download from."),
        QStringLiteral("Add the download again from its address; the bundle was left as it is."));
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
    // A link or anything but a folder fails in the reading below, which tells which it is.
    const QUrl opened = record->bundlePath();
    const BundleFiles::Entry entry = BundleFiles::entryAt(opened.toLocalFile());
    if (entry == BundleFiles::Entry::Missing) {
        record->failWithError(posixError(ENOENT));
        return record;
    }
    if (entry == BundleFiles::Entry::Folder && !bundleHasSavedProgress(opened)) {
        record->failWithError(nothingSavedError());
        return record;
    }
    Error failure;
    const bool loaded = record->loadProgressFile(
        record->progressFilePath(), &failure, [&](const ProgressFile& progress, Error*) {
            record->setURL(progress.URL);
            record->setReferer(progress.HTTPReferer);
            // Ranges split off others add to the file's ranges, not to its connections: at every
            // save at most as many ranges were unfinished as there were connections.
            const auto unfinished = std::count_if(
                progress.easyHandles.begin(), progress.easyHandles.end(),
                [](const CurlEasyPtr& range) { return range->upperBound() == 0 || range->bytesLeft() > 0; });
            record->setRequestedPartitions(std::max<quint64>(static_cast<quint64>(unfinished), 1));
            return true;
        });
    if (!loaded)
        record->failWithError(failure);
    return record;
}

std::shared_ptr<RemoteFile> CURLRemoteFile::copy() const {
    std::shared_ptr<CURLRemoteFile> fresh;
    // A bundle with nothing saved in it yet starts over from this record's address, in the same
    // bundle; without an address only the bundle can tell why it cannot go on.
    if (!bundleExists() || (!URL().isEmpty() && !bundleHasSavedProgress(bundlePath()))) {
        fresh = create(URL(), requestedPartitions(), basePath());
    } else {
        // The progress file holds the address without its password: the copy keeps this record's.
        fresh = createWithBundleFile(bundlePath());
        if (withoutPassword(fresh->URL()) == withoutPassword(URL()))
            fresh->setURL(URL());
    }
    fresh->setExpectedDigest(expectedDigest());
    fresh->setBadFileBase(badFileBase());
    return fresh;
}

std::optional<ExpectedDigest> CURLRemoteFile::expectedDigest() const {
    std::lock_guard lock(engineMutex_);
    return expectedDigest_;
}

void CURLRemoteFile::setExpectedDigest(std::optional<ExpectedDigest> digest) {
    std::lock_guard lock(engineMutex_);
    expectedDigest_ = std::move(digest);
}

QString CURLRemoteFile::badFileBase() const {
    std::lock_guard lock(engineMutex_);
    return badFileBase_;
}

void CURLRemoteFile::setBadFileBase(const QString& path) {
    std::lock_guard lock(engineMutex_);
    badFileBase_ = path;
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

QByteArray CURLRemoteFile::validator() const {
    std::lock_guard lock(engineMutex_);
    return validator_;
}

CurlSharePtr CURLRemoteFile::share() const {
    std::lock_guard lock(engineMutex_);
    return share_;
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
    qint64 total = heldBytes_.load();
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
    dropHeldAnswer();
    closeDataFile();
    // A file already there is no failure: RemoteFile ends the record as succeeded with code 9.
    if (!failure.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists))
        failWithError(failure);
    setError(error, failure);
    return false;
}

Error CURLRemoteFile::stoppedError() {
    return remoteFileError(RemoteFileErrorCode::IllegalState,
                           QStringLiteral("Cannot make ready a download which has already stopped."));
}

bool CURLRemoteFile::doMakeReady(const PKAuthTokenPtr& token, Error* error) {
    releaseHeldBody();
    withoutBundle_.store(false);
    setHeldBytes(0);
    {
        std::lock_guard lock(engineMutex_);
        authToken_ = token;
        if (!share_) // made here, not with the record: a long list holds many records never readied
            share_ = std::make_shared<CurlShare>();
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
    if (currentState() == RF_STOPPED) { // stopped while readying, after its stop closed the data file
        dropHeldAnswer();
        closeDataFile();
        releaseHeldBody();
    }
    return true;
}

bool CURLRemoteFile::probe(const PKAuthTokenPtr& token, Error* error) {
    CurlScout scout(URL());
    scout.setShare(share());
    // Whatever the connection count: a body that comes whole within the probe's time would not come
    // sooner over several ranges, each a connection and a request of its own.
    scout.setWholeBodyLimit(wholeBodyLimit);
    // A larger body goes on over the probe's own answer as the first range (handOverHeldAnswer).
    scout.setHoldsAnswer(true);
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
    {
        std::lock_guard lock(engineMutex_);
        validator_ = scout.validator();
    }
    setSuggestedFileName(scout.suggestedFilename());
    probedBody_ = scout.wholeBody();
    std::shared_ptr<HeldAnswer> held = scout.takeHeldAnswer();
    std::lock_guard lock(engineMutex_);
    heldAnswer_ = std::move(held);
    return true;
}

bool CURLRemoteFile::bundleHasSavedProgress(const QUrl& bundle) {
    if (!bundle.isLocalFile())
        return false;
    const QString progress = bundle.toLocalFile() + QStringLiteral("/progress");
    switch (BundleFiles::entryAt(progress)) {
    case BundleFiles::Entry::Missing:
        return false;
    case BundleFiles::Entry::RegularFile:
        return QFileInfo(progress).size() > 0;
    default: // a link, a folder or a FIFO is read as progress, which fails saying what it is
        return true;
    }
}

bool CURLRemoteFile::prepareRanges(Error* error) {
    const QUrl bundle = bundlePath();
    if (!FileURLIsReachable(bundle) || !bundleHasSavedProgress(bundle)) {
        // A whole body the probe read gets ranges only where the bundle keeps it (prepareFiles):
        // one held in memory has nothing left to fetch.
        if (!probedWholeFile())
            setEasyHandles(createCurlHandles());
        return true;
    }
    probedBody_.clear(); // the saved ranges go on from their own offsets
    if (!loadProgressFile(progressFilePath(), error, [this](const ProgressFile& progress, Error* checkError) {
            return checkProgressAgainstProbe(progress, checkError);
        }))
        return false;
    setRecoveredSession(true);
    return true;
}

bool CURLRemoteFile::prepareFiles(Error* error) {
    Error filesError;
    bool held = false;
    if (!holdProbedBody(held, &filesError) || (!held && !ensureRangesAndFiles(&filesError))) {
        if (filesError.is(ErrorDomain::posix(), EEXIST))
            filesError = Error(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists);
        setError(error, filesError);
        return false;
    }
    if (held)
        return true;
    // Saved before the probe's body is written: the first save of a bundle then waits for no data
    // to reach the disk, and a bundle left by a crash in between counts nothing as downloaded.
    if (!saveProgress(error))
        return false;
    keepProbedBody();
    handOverHeldAnswer();
    return true;
}

// The ranges prepareRanges left to be made with a whole probed body that the bundle keeps after all.
bool CURLRemoteFile::ensureRangesAndFiles(Error* error) {
    if (probedWholeFile())
        setEasyHandles(createCurlHandles());
    return ensureFiles(error);
}

void CURLRemoteFile::setHeldBytes(qint64 bytes) {
    if (heldBytes_.exchange(bytes) == bytes)
        return;
    announce(&RemoteFile::totalBytesDownloadedChanged);
    announce(&RemoteFile::percentCompleteChanged);
}

bool CURLRemoteFile::probedWholeFile() const {
    return !probedBody_.isEmpty() && probedBody_.size() == fileSize();
}

// A whole file the probe read, for a download that has no bundle yet, stays in memory until the
// transfer puts it in its place (placeHeldBody): no bundle is made, no progress saved, and a
// process that ends before then leaves nothing on the disk. Without a share of the budget, or with
// a digest to check (which keepBadData handles through the bundle), the bundle keeps it instead.
// held tells whether it is held; false only when the final name is taken.
bool CURLRemoteFile::holdProbedBody(bool& held, Error* error) {
    held = false;
    if (!probedWholeFile() || expectedDigest() ||
        BundleFiles::entryAt(bundlePath().toLocalFile()) != BundleFiles::Entry::Missing)
        return true;
    std::optional<HeldBodyBudget::Share> share = HeldBodyBudget::shared().take(probedBody_.size());
    if (!share)
        return true;
    if (!checkFinalPath(error))
        return false;
    const qint64 size = probedBody_.size();
    {
        std::lock_guard lock(engineMutex_);
        heldBody_ = std::exchange(probedBody_, QByteArray());
        heldBodyShare_ = std::move(*share);
    }
    withoutBundle_.store(true);
    // No range is left to fetch, so none is made: the held bytes count as downloaded, and their
    // announcement joins the readying's other ones.
    if (!easyHandles().empty())
        setEasyHandles({});
    setHeldBytes(size);
    speedometer().noteBytesReceived(size);
    held = true;
    return true;
}

void CURLRemoteFile::releaseHeldBody() {
    std::lock_guard lock(engineMutex_);
    heldBody_.clear();
    heldBodyShare_ = HeldBodyBudget::Share();
}

// The file held since readying takes its final name. A file that came there meanwhile stays as it
// is and fails the download, as it fails the final move of a bundle.
bool CURLRemoteFile::placeHeldBody(Error* error) {
    QByteArray body;
    HeldBodyBudget::Share share;
    {
        std::lock_guard lock(engineMutex_);
        body = std::exchange(heldBody_, QByteArray());
        share = std::move(heldBodyShare_);
    }
    if (body.isEmpty()) { // let go by a stop before the transfer began
        setError(error, remoteFileError(RemoteFileErrorCode::IllegalState,
                                        QStringLiteral("The download ended before its end.")));
        return false;
    }
    const QUrl target = finalFilePath();
    if (target.isEmpty()) {
        setError(error, posixError(ENOENT, QStringLiteral("Progress file could not be opened.")));
        return false;
    }
    if (!checkFinalPath(error) || !BundleFiles::placeNewFile(target.toLocalFile(), body, error))
        return false;
    const QByteArray bookmark = Bookmark::bookmarkData(target, Bookmark::CreationWithSecurityScope);
    std::lock_guard lock(engineMutex_);
    finalFileBookmark_ = bookmark;
    return true;
}

void CURLRemoteFile::markEveryRangeDone() {
    std::vector<CurlEasyPtr> done;
    for (const CurlEasyPtr& handle : easyHandles())
        done.push_back(newHandle(handle->lowerBound(), handle->upperBound(), handle->upperBound()));
    setEasyHandles(std::move(done));
}

// The probe's whole body goes into the fresh data file, and every range counts as done: the
// transfer then has nothing left to ask for. A body that cannot be written is left to the
// transfer, whose own write fails the download as any failed write does.
void CURLRemoteFile::keepProbedBody() {
    const std::shared_ptr<DataFile> file = dataFile();
    if (!probedWholeFile() || !file) {
        probedBody_.clear();
        return;
    }
    const QByteArray body = std::exchange(probedBody_, QByteArray());
    Error failure;
    if (file->writeAt(body, 0, fileSize(), &failure) != body.size()) {
        PKLogInfo("The probe's answer could not be kept ({}): the transfer fetches it again",
                  failure.description());
        return;
    }
    dataUnflushed_.store(true);
    noteBytesWritten(body.size());
    markEveryRangeDone();
}

// The probe's held answer comes from the file's first byte: the range from there goes on with it
// when it has nothing yet (a fresh download, or one whose first range never began). The answer
// asked for the whole file, so the range ends where it ends, in any case within the probed size.
void CURLRemoteFile::handOverHeldAnswer() {
    std::shared_ptr<HeldAnswer> held;
    {
        std::lock_guard lock(engineMutex_);
        held = heldAnswer_;
    }
    if (!held)
        return;
    std::vector<CurlEasyPtr> handles = easyHandles();
    if (handles.empty() || handles.front()->lowerBound() != 0 || handles.front()->currentOffset() != 0 ||
        !dataFile()) {
        dropHeldAnswer();
        return;
    }
    const CurlEasyPtr& first = handles.front();
    const CurlEasyPtr& answer = held->handle();
    answer->setHeldAnswerEnd(first->upperBound());
    answer->setDelegate(this);
    answer->setExpectedTotal(fileSize());
    answer->setValidator(validator());
    answer->setHardTimeout(first->hardTimeout());
    answer->setForwardHeaders(false);
    answer->setGathersBlocks(true);
    handles.front() = answer;
    setEasyHandles(std::move(handles));
}

std::shared_ptr<HeldAnswer> CURLRemoteFile::detachHeldAnswer() {
    std::lock_guard lock(engineMutex_);
    return std::exchange(heldAnswer_, nullptr);
}

void CURLRemoteFile::dropHeldAnswer() {
    const std::shared_ptr<HeldAnswer> held = detachHeldAnswer();
    if (held)
        held->close();
}

// A held answer's first block, read before any limit applied, may be as large as libcurl's largest
// (16 KiB): it goes on only where a connection's share of the speed limits takes such a block
// within its pacer's allowance.
bool CURLRemoteFile::limitsAllowHeldAnswer() const {
    constexpr qint64 largestBlock = 16 * 1024;
    const qint64 share = TransferRateLimits::shared().connectionShare(static_cast<int>(partitionCount()));
    return share <= 0 || ReceivePacer::capacityFor(share) >= largestBlock;
}

// The held answer the first range goes on with; when it has been closed meanwhile (the download
// began too late), that range asks for itself again, from where it is.
TakenAnswer CURLRemoteFile::takeHeldAnswer() {
    const std::shared_ptr<HeldAnswer> held = detachHeldAnswer();
    if (!held)
        return {};
    TakenAnswer taken = limitsAllowHeldAnswer() ? held->take() : TakenAnswer{};
    if (taken)
        return taken;
    held->close();
    const CurlEasyPtr& answer = held->handle();
    std::vector<CurlEasyPtr> handles = easyHandles();
    for (CurlEasyPtr& handle : handles)
        if (handle == answer)
            handle = newHandle(answer->lowerBound(), answer->upperBound(), answer->currentOffset());
    setEasyHandles(std::move(handles));
    return {};
}

bool CURLRemoteFile::checkProgressAgainstProbe(const ProgressFile& progress, Error* error) {
    // A validator that changed means another file, even of the same size.
    const QByteArray probed = validator();
    const bool changed = !progress.validator.isEmpty() && !probed.isEmpty() && progress.validator != probed;
    if (withoutPassword(progress.URL) != withoutPassword(URL()) || progress.fileSize != fileSize() ||
        changed) {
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
            handles.push_back(newHandle(archived->lowerBound(), archived->upperBound(), offset));
        }
        setEasyHandles(std::move(handles));
    });
    return true;
}

CurlEasyPtr CURLRemoteFile::newHandle(qint64 lower, qint64 upper, qint64 offset) const {
    auto handle = CurlEasy::decoded(URL(), lower, upper, offset);
    handle->setDelegate(const_cast<CURLRemoteFile*>(this));
    handle->setAuthToken(authToken());
    handle->setReferer(referer());
    handle->setExpectedTotal(fileSize());
    handle->setValidator(validator());
    handle->setShare(share());
    return handle;
}

// A front end that has not registered the defaults (or a setting of 0) still gets the shipped
// minimum, not ranges of a few bytes.
qint64 CURLRemoteFile::minimumChunkSize() {
    const qint64 value = UserDefaults::standard().integer(SettingsKey::minimumChunkSize());
    return value > 0 ? value : ApplicationDefaults::shippedMinimumChunkSize;
}

std::vector<CurlEasyPtr> CURLRemoteFile::createCurlHandles() const {
    std::vector<CurlEasyPtr> handles;
    for (const ByteRange& range :
         RangePartition(fileSize(), std::max<quint64>(partitionCount(), 1), minimumChunkSize()))
        handles.push_back(newHandle(range.lower, range.upper, range.lower));
    return handles;
}

// --- transfer --------------------------------------------------------------------------------

qint64 CURLRemoteFile::writeData(QByteArrayView block, qint64 location) {
    const std::shared_ptr<DataFile> file = dataFile();
    Error failure;
    // Nothing is written beyond the file's size, whatever a server sends.
    const qint64 written = file ? file->writeAt(block, location, fileSize(), &failure) : -1;
    if (written < 0) {
        failWithError(
            remoteFileError(RemoteFileErrorCode::WriteFailed,
                            file ? failure.description() : QStringLiteral("The data file is not open.")));
        return -1;
    }
    dataUnflushed_.store(true); // before the offset that counts the block moves on
    noteBytesWritten(written);
    return written;
}

void CURLRemoteFile::noteBytesSkipped(qint64 bytes) {
    speedometer().noteBytesReceived(bytes);
}

// A connection waiting for its share of a speed limit is not stalled, however low the share.
void CURLRemoteFile::noteHeldByLimit() {
    speedometer().noteHeldByLimit();
}

// The server sent its whole file to a ranged request: every connection ends, and the download
// goes on as the one range from the file's first byte (doDownload).
void CURLRemoteFile::serverIgnoredRange(CurlEasy& handle) {
    if (rangesIgnored_.exchange(true))
        return;
    PKLogWarn("{} ignores ranges: going on with one connection", withoutPassword(URL()));
    for (const CurlEasyPtr& other : easyHandles())
        if (other.get() != &handle)
            other->requestStop();
}

bool CURLRemoteFile::transferPass(const std::vector<CurlEasyPtr>& handles, TakenAnswer held) {
    rangesIgnored_.store(false);
    const std::size_t connections = std::max<quint64>(partitionCount(), 1);
    TransferPass pass(
        handles, connections, TransferPass::threadsFor(connections, TransferPass::usableCores()), rateShare_,
        [this](const CurlEasy& freed) { return splitSlowestRange(freed); },
        [this](std::size_t spare) { return watchRanges(spare); }, std::move(held));
    pass.run();
    postToMainThread(this, [this] { announceProgress(); });
    const int state = currentState();
    return state == RF_RUNNING || state == RF_PAUSED;
}

qint64 CURLRemoteFile::splitPoint(qint64 from, qint64 upper, double rangeRate, double freedRate) {
    const qint64 left = upper - from;
    const bool ratesKnown = rangeRate >= 0 && freedRate > 0;
    const double share = ratesKnown ? rangeRate / (rangeRate + freedRate) : 0.5;
    const auto kept = static_cast<qint64>(static_cast<double>(left) * share);
    if (kept < splitBlock && share < 0.5)
        return left > 0 ? from : -1;
    const qint64 point = (from + kept + splitBlock - 1) / splitBlock * splitBlock;
    return point > from && point < upper ? point : -1;
}

// The range that, at its own rate, takes longest to fetch what it has left (a range whose rate
// is not known yet, or is above the freed connection's, counts at that one's), when that is more
// than twice `minimum`.
CurlEasyPtr CURLRemoteFile::slowestSplittableRange(qint64 minimum, double freedRate) const {
    CurlEasyPtr slowest;
    double longest = -1;
    for (const CurlEasyPtr& handle : easyHandles_) {
        const int state = handle->currentState();
        if (handle->upperBound() == 0 || state == CE_COMPLETE || state == CE_FAILED ||
            state == CE_STOP_REQUESTED)
            continue;
        const qint64 left = handle->upperBound() - handle->claimedOffset();
        if (left <= 2 * minimum)
            continue;
        // A cut ends the running request, and with it its connection: a range that ends soon at
        // its own rate is left to it.
        double rate = handle->bytesPerSecond();
        if (rate > 0 && static_cast<double>(left) / rate < worthwhileSplit.count())
            continue;
        // A young answer's rate may be a server's first burst: no range counts as faster than the
        // freed connection was.
        if (rate < 0 || (freedRate > 0 && rate > freedRate))
            rate = freedRate;
        const double time = rate > 0 ? static_cast<double>(left) / rate : static_cast<double>(left);
        if (time > longest) {
            slowest = handle;
            longest = time;
        }
    }
    return slowest;
}

// A freed connection takes the upper part of the range that would take longest to end, in
// proportion to the rates (splitPoint). The new range goes into the list right after the one it
// came from, in the same step as that one is cut, so that every save sees the ranges contiguous
// and sorted, each offset inside its range.
CurlEasyPtr CURLRemoteFile::splitSlowestRange(const CurlEasy& freed) {
    if (!splitsRanges())
        return nullptr;
    const qint64 minimum = minimumChunkSize();
    CurlEasyPtr thief;
    {
        std::lock_guard lock(engineMutex_);
        // Checked under the lock that a pause or stop takes to reach every range.
        if (currentState() != RF_RUNNING)
            return nullptr;
        const double freedRate = freed.bytesPerSecond();
        const CurlEasyPtr victim = slowestSplittableRange(minimum, freedRate);
        if (!victim)
            return nullptr;
        const qint64 from = victim->claimedOffset();
        // A range that took nothing between the watch's last looks waits for its server's next
        // burst, or is stalled: the free connection takes all it has left.
        const bool silent =
            from > victim->lowerBound() && rangeProgress_.silentFor(victim.get()) >= silentRangeAge.count();
        const qint64 point =
            silent ? from : splitPoint(from, victim->upperBound(), victim->bytesPerSecond(), freedRate);
        if (point < 0)
            return nullptr;
        thief = takeRangeFrom(victim, point);
        if (thief)
            PKLogDebug("{}: split {}-{} at {} (from {}): a free connection takes {}-{}",
                       withoutPassword(URL()), victim->lowerBound(), thief->upperBound(), point, from, point,
                       thief->upperBound());
    }
    if (thief)
        announceRanges();
    return thief;
}

// Only HTTP ranges are split: an FTP or SFTP transfer cut short costs its session, and the new
// range a login of its own, which servers that limit a user's sessions refuse.
bool CURLRemoteFile::splitsRanges() const {
    const QString scheme = URL().scheme();
    const bool http = scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
    return http && supportsMultipartDownloads() && !rangesIgnored_.load();
}

// The victim's range ends at point and a new handle takes the part above it. The new range goes
// into the list right after the one it came from, in the same step as that one is cut, so that
// every save sees the ranges contiguous and sorted, each offset inside its range. Under
// engineMutex_; null when the victim has already taken bytes above point.
CurlEasyPtr CURLRemoteFile::takeRangeFrom(const CurlEasyPtr& victim, qint64 point) {
    const qint64 upper = victim->upperBound();
    if (!victim->giveUpRangeFrom(point))
        return nullptr;
    CurlEasyPtr thief = CurlEasy::decoded(URL(), point, upper, point);
    thief->setDelegate(this);
    thief->setAuthToken(authToken_);
    thief->setReferer(referer_);
    thief->setExpectedTotal(fileSize());
    thief->setValidator(validator_);
    thief->setShare(share_);
    const auto at = std::find(easyHandles_.begin(), easyHandles_.end(), victim);
    easyHandles_.insert(at + 1, thief);
    return thief;
}

void CURLRemoteFile::announceRanges() {
    postToMainThread(this, [this] {
        emit easyHandlesChanged();
        announceProgress();
    });
}

// Looked at by the transfer pass while ranges run: a range far slower than the others, or one
// that has fallen silent while connections are spare, moves its rest to a new request.
std::vector<CurlEasyPtr> CURLRemoteFile::watchRanges(std::size_t spareConnections) {
    if (!splitsRanges())
        return {};
    std::vector<CurlEasyPtr> rests;
    {
        std::lock_guard lock(engineMutex_);
        if (currentState() != RF_RUNNING)
            return {};
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        noteRangeProgress(nowMs);
        if (CurlEasyPtr rest = moveSlowRange())
            rests.push_back(std::move(rest));
        else if (spareConnections > 0)
            rests = moveSilentRanges();
    }
    if (!rests.empty())
        announceRanges();
    return rests;
}

// A range that moves far slower than the others while they all run may be slow for its request
// (a server that gives one request less, a congested path), not for the file: its rest moves to
// a new request at once instead of waiting until other ranges are done and split it. Each range
// is moved at most once, and only when the others' pace gives it more than a second of work.
// Under engineMutex_.
CurlEasyPtr CURLRemoteFile::moveSlowRange() {
    std::vector<std::pair<double, CurlEasyPtr>> rates;
    for (const CurlEasyPtr& handle : easyHandles_)
        if (handle->upperBound() != 0 && handle->runningMilliseconds() >= slowRangeAge.count())
            rates.emplace_back(handle->bytesPerSecond(), handle);
    if (rates.size() < 3)
        return nullptr;
    std::sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto& [slowRate, slowest] = rates.front();
    const double median = rates[rates.size() / 2].first;
    const qint64 from = slowest->claimedOffset();
    const qint64 point = (from + splitBlock - 1) / splitBlock * splitBlock;
    if (slowRate < 0 || slowRate * slowRangeFactor > median || movedRanges_.count(slowest.get()) ||
        static_cast<double>(slowest->upperBound() - point) < median || point <= slowest->lowerBound())
        return nullptr;
    CurlEasyPtr rest = takeRangeFrom(slowest, point);
    if (!rest)
        return nullptr;
    movedRanges_.insert(rest.get());
    PKLogDebug("{}: range {}-{} moves at {:.0f} B/s against {:.0f} B/s: {}-{} goes to a new request",
               withoutPassword(URL()), slowest->lowerBound(), rest->upperBound(), slowRate, median, point,
               rest->upperBound());
    return rest;
}

// Where every running range stands now, for moveSilentRanges and the splits. Under engineMutex_.
void CURLRemoteFile::noteRangeProgress(qint64 nowMs) {
    std::vector<RangeProgressWatch::Look> running;
    for (const CurlEasyPtr& handle : easyHandles_)
        if (const qint64 ms = handle->runningMilliseconds(); ms > 0 && handle->upperBound() != 0)
            running.push_back({handle.get(), handle->lowerBound(), handle->claimedOffset(), ms});
    rangeProgress_.look(running, nowMs);
}

// A connection that has ended for want of work means the download now waits for the ranges still
// running. One of them that has taken nothing for silentRangeAge (a server that paces each answer
// in bursts, a stalled path) would hold it until its next byte: its rest, from exactly what it has
// taken, moves to a new request, which its transfer, ended by the cut at once, takes. Under
// engineMutex_.
std::vector<CurlEasyPtr> CURLRemoteFile::moveSilentRanges() {
    std::vector<CurlEasyPtr> silent;
    for (const CurlEasyPtr& handle : easyHandles_)
        if (handle->currentState() == CE_RUNNING && handle->claimedOffset() > handle->lowerBound() &&
            handle->upperBound() > handle->claimedOffset() &&
            rangeProgress_.silentFor(handle.get()) >= silentRangeAge.count())
            silent.push_back(handle);
    std::vector<CurlEasyPtr> rests;
    for (const CurlEasyPtr& handle : silent) {
        const qint64 point = handle->claimedOffset();
        CurlEasyPtr rest = takeRangeFrom(handle, point);
        if (!rest)
            continue;
        PKLogDebug("{}: range {}-{} has taken nothing for {} ms while connections are free: {}-{} goes to "
                   "a new request",
                   withoutPassword(URL()), handle->lowerBound(), rest->upperBound(),
                   rangeProgress_.silentFor(handle.get()), point, rest->upperBound());
        rests.push_back(std::move(rest));
    }
    return rests;
}

bool CURLRemoteFile::allRangesComplete(const std::vector<CurlEasyPtr>& handles) const {
    for (const CurlEasyPtr& handle : handles)
        if (handle->upperBound() != 0 && handle->bytesLeft() > 0)
            return false;
    return true;
}

// Known ranges with nothing left: there is no request to make (the probe brought the file).
bool CURLRemoteFile::everyRangeFetched(const std::vector<CurlEasyPtr>& handles) {
    return !handles.empty() && std::all_of(handles.begin(), handles.end(), [](const CurlEasyPtr& handle) {
        return handle->upperBound() != 0 && handle->bytesLeft() <= 0;
    });
}

// One range over the whole file, from the end of the part written without a gap from its start.
void CURLRemoteFile::becomeOneRange() {
    std::vector<CurlEasyPtr> handles = easyHandles();
    std::sort(handles.begin(), handles.end(),
              [](const CurlEasyPtr& a, const CurlEasyPtr& b) { return a->lowerBound() < b->lowerBound(); });
    qint64 written = 0;
    for (const CurlEasyPtr& handle : handles) {
        if (handle->lowerBound() > written)
            break;
        written = std::max(written, handle->currentOffset());
        if (handle->bytesLeft() > 0)
            break;
    }
    setEasyHandles({newHandle(0, fileSize(), std::min(written, fileSize()))});
}

// Each pass runs every range to its end; a range that ended short (a shorter answer, a body cut
// cleanly) is asked for again from where it stopped, as long as passes make progress.
bool CURLRemoteFile::doDownload(Error* error) {
    transferring_.store(true);
    const bool finished = withoutBundle_.load() ? placeHeldBody(error) : transferAllRanges(error);
    transferring_.store(false);
    return finished;
}

bool CURLRemoteFile::transferAllRanges(Error* error) {
    // A stop just before the transfer began closed the data file.
    if (!dataFile() && !openDataFile(error)) {
        dropHeldAnswer();
        return false;
    }
    TakenAnswer held = takeHeldAnswer();
    Error failure;
    while (!everyRangeFetched(easyHandles())) {
        const qint64 before = totalBytesDownloaded();
        const bool running = transferPass(easyHandles(), std::exchange(held, TakenAnswer{}));
        // The pass may have split ranges: what it left is the list as it is now.
        const std::vector<CurlEasyPtr> handles = easyHandles();
        if (running && rangesIgnored_.load()) {
            becomeOneRange();
            Error ignored;
            writeProgressFile(&ignored);
            continue;
        }
        for (const CurlEasyPtr& handle : handles)
            if (Error handleError = handle->error())
                failure = handleError;
        if (failure || !running || allRangesComplete(handles))
            break;
        if (totalBytesDownloaded() == before) {
            failure = Error(ErrorDomain::curlEasy(), CURLE_PARTIAL_FILE,
                            QStringLiteral("The server ended the file early and sends no more of it."));
            break;
        }
        Error ignored;
        writeProgressFile(&ignored);
    }
    if (failure || !allRangesComplete(easyHandles())) {
        // Every offset counts only bytes already in the data file, so the end of a failed or
        // stopped attempt can always be kept: the next attempt continues from here instead of
        // from the last periodic save.
        Error ignored;
        writeProgressFile(&ignored);
        closeDataFile(); // the next attempt, this record's or a copy's, opens it again
        setError(error, failure ? failure
                                : remoteFileError(RemoteFileErrorCode::IllegalState,
                                                  QStringLiteral("The download ended before its end.")));
        return false;
    }
    // The data file stays open, and so locked, until it has taken its final name.
    const bool finished = checkDigest(error) && finalizeFile(error);
    closeDataFile();
    return finished;
}

QString CURLRemoteFile::badFilePath(const QString& base, int attempt) {
    if (attempt == 0)
        return base + QStringLiteral(".bad");
    return QStringLiteral("%1.%2.bad").arg(base).arg(attempt);
}

// The whole data file is read once more, on the transfer thread, before it takes its final name.
bool CURLRemoteFile::checkDigest(Error* error) {
    const std::optional<ExpectedDigest> expected = expectedDigest();
    if (!expected)
        return true;
    QByteArray actual;
    if (!BundleFiles::digestOfFile(bundlePath().toLocalFile(), "data", expected->algorithm(), actual, error))
        return false;
    if (expected->matches(actual)) {
        PKLogInfo("{}: {} digest checked", withoutPassword(URL()), expected->typeName());
        return true;
    }
    Error keepError;
    const QString kept = keepBadData(&keepError);
    const QString where = kept.isEmpty()
                              ? QStringLiteral("it stays in %1 (%2)")
                                    .arg(bundlePath().toLocalFile(), keepError.localizedDescription())
                              : QStringLiteral("it is kept as %1").arg(kept);
    const Error mismatch = remoteFileError(
        RemoteFileErrorCode::ChecksumMismatch,
        QStringLiteral("The downloaded file's %1 digest is %2, not the expected %3; %4.")
            .arg(expected->typeName(), QString::fromLatin1(actual.toHex()),
                 QString::fromLatin1(expected->hex()), where),
        QStringLiteral(
            "The server sent other bytes than the expected file: check the digest and the address, "
            "then download it again."));
    PKLogError("{}: {}", withoutPassword(URL()), mismatch.localizedDescription());
    setError(error, mismatch);
    return false;
}

// Moves the data out of the bundle to a ".bad" name (badFileBase) and removes the bundle; answers
// the name, or an empty text (the data left in the bundle) when no name could be taken.
QString CURLRemoteFile::keepBadData(Error* error) {
    const QString bundle = bundlePath().toLocalFile();
    const QString base = badFileBase();
    const QString target = base.isEmpty() ? finalFilePath().toLocalFile() : base;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = badFilePath(target, attempt);
        if (BundleFiles::entryAt(candidate) != BundleFiles::Entry::Missing)
            continue;
        std::lock_guard bundleLock(bundleMutex_);
        Error moveError;
        if (!BundleFiles::moveDataTo(bundle, candidate, &moveError)) {
            // Taken since it was looked at: the next number, as for a name taken before.
            if (moveError.is(ErrorDomain::posix(), EEXIST))
                continue;
            setError(error, moveError);
            return {};
        }
        bundleRemoved_ = true;
        Error ignored;
        BundleFiles::removeBundle(bundle, &ignored);
        return candidate;
    }
    setError(error,
             posixError(EEXIST, QStringLiteral("Every name for the file beside %1 is taken.").arg(target)));
    return {};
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
    // Not transferring: nothing writes the data file any more, and its lock would keep out a copy
    // of this record (a reload) for as long as this one lives. A transfer closes it as it ends.
    if (!transferring_.load()) {
        closeDataFile();
        releaseHeldBody();
    }
    requestOnAllHandles(&CurlEasy::requestStop);
    dropHeldAnswer();
    std::lock_guard lock(engineMutex_);
    if (activeScout_)
        activeScout_->requestStop();
}

std::shared_ptr<DataFile> CURLRemoteFile::dataFile() const {
    std::lock_guard lock(dataFileMutex_);
    return dataFile_;
}

void CURLRemoteFile::closeDataFile() {
    std::lock_guard lock(dataFileMutex_);
    dataFile_.reset();
}

// --- bundle ----------------------------------------------------------------------------------

// Only a regular file at the final name counts as already downloaded (code 9); a folder, a link
// or anything else there fails the download.
bool CURLRemoteFile::checkFinalPath(Error* error) const {
    const QString target = finalFilePath().toLocalFile();
    switch (BundleFiles::entryAt(target)) {
    case BundleFiles::Entry::Missing:
        return true;
    case BundleFiles::Entry::RegularFile:
        setError(error, posixError(EEXIST));
        return false;
    case BundleFiles::Entry::Folder:
        setError(error,
                 posixError(EISDIR, QStringLiteral("A folder named %1 is already there.").arg(target)));
        return false;
    default:
        setError(error,
                 posixError(ENOTDIR,
                            QStringLiteral("%1 is already there and is not a regular file.").arg(target)));
        return false;
    }
}

bool CURLRemoteFile::openDataFile(Error* error) {
    const ScopedFd bundleFd{BundleFiles::openBundleFolder(bundlePath().toLocalFile(), false, error)};
    return bundleFd.fd >= 0 && openDataFileIn(bundleFd.fd, error);
}

bool CURLRemoteFile::openDataFileIn(int bundleFd, Error* error) {
    closeDataFile(); // its lock would keep this record's own new descriptor out
    std::shared_ptr<DataFile> file = PosixDataFile::openInFolder(bundleFd, "data", error);
    if (!file)
        return false;
    // A data file longer than the download (left by another) would leave its tail in the result;
    // a download of unknown size that starts over starts from an empty file.
    const std::vector<CurlEasyPtr> handles = easyHandles();
    const bool unknownSizeFromStart =
        handles.size() == 1 && handles[0]->upperBound() == 0 && handles[0]->currentOffset() == 0;
    const qint64 size = fileSize();
    if (unknownSizeFromStart && !file->truncate(0, error))
        return false;
    if (size > 0 && file->size() > size && !file->truncate(size, error))
        return false;
    std::lock_guard lock(dataFileMutex_);
    dataFile_ = std::move(file);
    return true;
}

bool CURLRemoteFile::ensureFiles(Error* error) {
    if (!checkFinalPath(error))
        return false;
    const QString bundle = bundlePath().toLocalFile();
    if (bundle.isEmpty()) {
        setError(error,
                 posixError(ENOENT, QStringLiteral("Could not create file handle to temp file path.")));
        return false;
    }
    // The data file is opened in the folder made or found here, not looked up again by its name.
    const ScopedFd bundleFd{BundleFiles::openBundleFolder(bundle, true, error)};
    if (bundleFd.fd < 0)
        return false;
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
    return openDataFileIn(bundleFd.fd, error);
}

// A save on the main thread (before a reload) may meet the transfer thread or the progress-save
// worker saving, or the transfer thread removing the bundle: either makes this save needless, and
// the main thread does not wait for them.
bool CURLRemoteFile::saveProgress(Error* error) {
    if (this->error()) {
        setError(error, remoteFileError(RemoteFileErrorCode::RefusedToSave,
                                        QStringLiteral("Refusing to save with fault")));
        return false;
    }
    std::unique_lock lock(bundleMutex_, std::try_to_lock);
    return !lock.owns_lock() || writeProgressFileLocked(error);
}

void CURLRemoteFile::saveProgressInBackground() {
    if (error() || backgroundSaveQueued_.exchange(true))
        return;
    auto self = std::static_pointer_cast<CURLRemoteFile>(shared_from_this());
    ProgressSaveQueue::shared().async([self = std::move(self)] { self->saveAskedInBackground(); });
}

// On the progress-save worker, which may wait here for the transfer thread's own save.
void CURLRemoteFile::saveAskedInBackground() {
    // Cleared first: a save asked for from here on may count bytes this one does not.
    backgroundSaveQueued_.store(false);
    std::lock_guard lock(bundleMutex_);
    const int state = currentState();
    if (error() || state == RF_STOPPED || state == RF_SUCCEEDED)
        return;
    Error failure;
    if (!writeProgressFileLocked(&failure))
        PKLogDebug("{}: progress not saved: {}", withoutPassword(URL()), failure.localizedDescription());
}

bool CURLRemoteFile::writeProgressFile(Error* error) {
    std::lock_guard lock(bundleMutex_);
    return writeProgressFileLocked(error);
}

// The data the offsets count is on the disk before the progress file that counts it: the
// offsets are read first, under the lock that a split takes (so the ranges are never seen
// halfway through a split), and then the data is flushed. A bundle already removed is not made
// again.
bool CURLRemoteFile::writeProgressFileLocked(Error* error) {
    if (bundleRemoved_ || withoutBundle_.load())
        return true;
    // Without ranges the record has not been readied yet (one opened from its bundle learns them
    // then): the progress file on disk is all there is, and stays.
    if (easyHandles().empty())
        return true;
    ProgressFile progress;
    progress.URL = withoutPassword(URL());
    progress.fileSize = fileSize();
    progress.HTTPReferer = referer();
    progress.validator = validator();
    QByteArray encoded;
    {
        std::lock_guard lock(engineMutex_);
        // A range that gave a free connection all it had not begun (splitSlowestRange) ends where
        // it starts: it holds no byte and fetches none, and the ranges saved without it still lie
        // side by side from the file's start to its end.
        std::copy_if(easyHandles_.begin(), easyHandles_.end(), std::back_inserter(progress.easyHandles),
                     [](const CurlEasyPtr& range) {
                         return range->upperBound() == 0 || range->upperBound() > range->lowerBound();
                     });
        encoded = progress.encode();
    }
    // Every block the offsets count set the mark before its offset moved on: a data file with no
    // write since the last flush (a new bundle's, one that has only been read) needs none.
    if (const std::shared_ptr<DataFile> file = dataFile();
        file && dataUnflushed_.exchange(false) && !file->flush(error)) {
        dataUnflushed_.store(true);
        return false;
    }
    return ProgressFile::writeEncoded(progressFilePath().toLocalFile(), encoded, error);
}

bool CURLRemoteFile::loadProgressFile(const QUrl& progressFile, Error* error,
                                      const ProgressCheck& onSuccess) {
    const QFileInfo info(progressFile.toLocalFile());
    QByteArray bytes;
    Error readError;
    if (!BundleFiles::readFile(info.path(), QFile::encodeName(info.fileName()).constData(), bytes,
                               &readError)) {
        setError(error, readError.is(ErrorDomain::posix(), ELOOP)
                            ? readError
                            : remoteFileError(RemoteFileErrorCode::ProgressFileUnreadable,
                                              QStringLiteral("Progress file could not be opened.")));
        return false;
    }
    ProgressFile progress;
    if (!ProgressFile::decode(bytes, progress, error))
        return false;
    {
        std::lock_guard lock(engineMutex_);
        if (validator_.isEmpty())
            validator_ = progress.validator;
    }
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
    if (!checkFinalPath(error))
        return false;
    std::lock_guard bundleLock(bundleMutex_);
    Error moveError;
    const bool moved = BundleFiles::moveDataTo(bundle, target.toLocalFile(), &moveError);
    if (!moved) {
        setError(error, moveError);
        return false;
    }
    bundleRemoved_ = true;
    const QByteArray bookmark = Bookmark::bookmarkData(target, Bookmark::CreationWithSecurityScope);
    {
        std::lock_guard lock(engineMutex_);
        finalFileBookmark_ = bookmark;
        bundleBookmark_.clear();
    }
    Error ignored; // the file is in place: a bundle that cannot be removed is left behind
    BundleFiles::removeBundle(bundle, &ignored);
    return true;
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
    const BundleFiles::Entry entry = BundleFiles::entryAt(from);
    if (entry != BundleFiles::Entry::Folder) {
        setError(error, entry == BundleFiles::Entry::Missing
                            ? posixError(ENOENT)
                            : posixError(ENOTDIR, QStringLiteral("%1 is not a bundle folder.").arg(from)));
        return false;
    }
    setBasePath(folder);
    {
        std::lock_guard lock(engineMutex_);
        bundleBookmark_.clear();
    }
    const QString to = bundlePath().toLocalFile();
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) != 0) {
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

// Removes only what this download made: the final file it moved into place (never a file that
// was already there, code 9) and its own bundle.
bool CURLRemoteFile::removeFiles(Error* error) {
    if (this->error().is(ErrorDomain::remoteFile(), RemoteFileErrorCode::FinalFileExists))
        return true;
    const QString target = finalFilePath().toLocalFile();
    if (!finalFileBookmark().isEmpty() && BundleFiles::entryAt(target) == BundleFiles::Entry::RegularFile &&
        !QFile::remove(target))
        setError(error, posixError(EACCES, QStringLiteral("Could not remove %1.").arg(target)));
    const QString bundle = bundlePath().toLocalFile();
    if (!bundle.isEmpty() && BundleFiles::entryAt(bundle) != BundleFiles::Entry::Missing)
        BundleFiles::removeBundle(bundle, error);
    return true;
}

} // namespace plovik
