#include "engine/CurlEasy.h"

#include "common/ErrorDomains.h"
#include "common/Log.h"
#include "common/MainThread.h"
#include "common/MainThreadObject.h"
#include "engine/CertificateAuthorities.h"
#include "engine/CertificateStore.h"
#include "engine/CookieHelper.h"
#include "engine/CookieSource.h"
#include "engine/HeaderLine.h"
#include "engine/HttpStatusPhrase.h"
#include "engine/MultiHandlePool.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QMetaMethod>
#include <algorithm>
#include <chrono>

namespace plovik {

namespace {

// The only protocols a download may use, for the request and for every redirect.
constexpr const char* allowedProtocols = "http,https,ftp,sftp";

// libcurl's default of 16 KiB costs a wake-up and a receive for every 16 KiB; on a fast link
// those calls are much of a download's CPU. The buffer lives only while the transfer runs. The
// blocks of one receive are gathered into a buffer of the same size before they are written.
constexpr long receiveBufferSize = 256 * 1024;
constexpr long libraryBufferSize = 16 * 1024; // libcurl's default
constexpr long smallestBufferSize = 1024;     // the smallest libcurl takes

std::once_flag globalInitOnce;
std::mutex classSettingsMutex;
QString knownHostsPath;
QString caFilePath;
std::atomic<bool> netrcUsed{false};

CURL* newCurlHandle() {
    CurlEasy::globalInit();
    return curl_easy_init();
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

qint64 steadyNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CurlEasy::CurlEasy(const QUrl& url, qint64 lowerBound, qint64 upperBound, PKAuthTokenPtr authToken,
                   CurlEasyDelegate* delegate)
    : curl_(newCurlHandle()), url_(url), lowerBound_(lowerBound), upperBound_(upperBound),
      claimedEnd_(lowerBound), currentOffset_(lowerBound), delegate_(delegate),
      httpx_(url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https")),
      authToken_(std::move(authToken)) {}

CurlEasy::CurlEasy(const QUrl& url, PKAuthTokenPtr authToken, CurlEasyDelegate* delegate)
    : CurlEasy(url, 0, 0, std::move(authToken), delegate) {}

CurlEasy::~CurlEasy() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(requestHeaders_);
}

std::shared_ptr<CurlEasy> CurlEasy::create(const QUrl& url, qint64 lowerBound, qint64 upperBound,
                                           PKAuthTokenPtr authToken, CurlEasyDelegate* delegate) {
    return makeMainThreadShared(new CurlEasy(url, lowerBound, upperBound, std::move(authToken), delegate));
}

std::shared_ptr<CurlEasy> CurlEasy::create(const QUrl& url, PKAuthTokenPtr authToken,
                                           CurlEasyDelegate* delegate) {
    return makeMainThreadShared(new CurlEasy(url, std::move(authToken), delegate));
}

std::shared_ptr<CurlEasy> CurlEasy::decoded(const QUrl& url, qint64 lowerBound, qint64 upperBound,
                                            qint64 currentOffset) {
    auto handle = create(url, lowerBound, upperBound, nullptr, nullptr);
    handle->currentOffset_.store(currentOffset);
    handle->claimedEnd_ = currentOffset;
    return handle;
}

QUrl CurlEasy::referer() const {
    std::lock_guard lock(fieldsMutex_);
    return referer_;
}

void CurlEasy::setReferer(const QUrl& referer) {
    std::lock_guard lock(fieldsMutex_);
    referer_ = referer;
}

PKAuthTokenPtr CurlEasy::authToken() const {
    std::lock_guard lock(fieldsMutex_);
    return authToken_;
}

void CurlEasy::setAuthToken(PKAuthTokenPtr token) {
    std::lock_guard lock(fieldsMutex_);
    authToken_ = std::move(token);
}

QByteArray CurlEasy::validator() const {
    std::lock_guard lock(fieldsMutex_);
    return validator_;
}

void CurlEasy::setValidator(const QByteArray& validator) {
    std::lock_guard lock(fieldsMutex_);
    validator_ = validator;
}

CurlSharePtr CurlEasy::share() const {
    std::lock_guard lock(fieldsMutex_);
    return share_;
}

void CurlEasy::setShare(CurlSharePtr share) {
    std::lock_guard lock(fieldsMutex_);
    share_ = std::move(share);
}

// --- running ---------------------------------------------------------------------------------

void CurlEasy::multiBeganWithStack(CURLM* multi) {
    if (nothingLeftToFetch()) {
        moveToState(CE_COMPLETE);
        return;
    }
    setOptions(cookieLinesFromMainThread());
    beginRunning();
    {
        std::lock_guard lock(boundMutex_);
        runningIn_ = multi;
    }
    curl_multi_add_handle(multi, curl_);
}

void CurlEasy::multiFinishedWithStack(CURLM* multi, CURLcode result) {
    {
        std::lock_guard lock(boundMutex_);
        runningIn_ = nullptr;
    }
    recordResult(finishWrites(result));
    curl_multi_remove_handle(multi, curl_);
}

void CurlEasy::setHeldAnswerEnd(qint64 upperBound) {
    std::lock_guard lock(boundMutex_);
    upperBound_.store(upperBound, std::memory_order_release);
}

// The request asked for the whole file: its answer is taken from the current offset (the bytes
// before it came to the delegate that held it) up to the range's end, where the transfer ends as
// at the end of its answer.
void CurlEasy::continueHeldAnswer(CURLM* multi) {
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(hardTimeout_));
    resetTransferState();
    rangeRequested_ = false;
    held_ = false;
    mayHoldAnswer_ = false;
    beginRunning();
    {
        std::lock_guard lock(boundMutex_);
        runningIn_ = multi;
    }
    answerHeld_.store(false, std::memory_order_release);
    // libcurl hands over the block it kept from inside this call.
    curl_easy_pause(curl_, CURLPAUSE_CONT);
}

// Asked before the first block of an answer is looked at: a delegate that holds the answer keeps
// it, block and connection, for a download to go on with.
bool CurlEasy::holdsAnswerHere() {
    if (answerChecked_ || !mayHoldAnswer_ || answerHeld_.load(std::memory_order_relaxed))
        return answerHeld_.load(std::memory_order_relaxed);
    CurlEasyDelegate* receiver = delegate();
    if (!receiver || !receiver->holdsAnswer())
        return false;
    answerHeld_.store(true, std::memory_order_release);
    return true;
}

void CurlEasy::recordResult(CURLcode result) {
    transferEnd_.store(steadyNow(), std::memory_order_release);
    if (result != CURLE_OK) {
        std::lock_guard lock(fieldsMutex_);
        errorDetail_ = QString::fromUtf8(errorBuffer_).trimmed();
    }
    errorCode_.store(result, std::memory_order_release);
    moveToState(result == CURLE_OK ? CE_COMPLETE : CE_FAILED);
}

bool CurlEasy::isAllowedTransition(int from, int to) {
    const bool ended = from == CE_COMPLETE || from == CE_FAILED;
    switch (to) {
    case CE_RUNNING: // a new transfer, or a resume carried out
        return from == CE_IDLE || ended || from == CE_RESUME_REQUESTED;
    case CE_PAUSE_REQUESTED:
        return from == CE_IDLE || from == CE_RUNNING || from == CE_RESUME_REQUESTED;
    case CE_PAUSED:
        return from == CE_PAUSE_REQUESTED;
    case CE_RESUME_REQUESTED:
        return from == CE_PAUSED || from == CE_PAUSE_REQUESTED;
    case CE_STOP_REQUESTED:
        return !ended && from != CE_STOP_REQUESTED;
    case CE_COMPLETE:
    case CE_FAILED:
        return from != to;
    default:
        return false;
    }
}

bool CurlEasy::moveToState(int state) {
    int previous = CE_IDLE;
    {
        std::lock_guard lock(stateMutex_);
        previous = state_.load();
        if (!isAllowedTransition(previous, state))
            return false;
        state_.store(state, std::memory_order_release);
    }
    PKLogVerbose("CurlEasy {} ({}-{}): {} -> {}", url_.adjusted(QUrl::RemovePassword), lowerBound_,
                 upperBound(), previous, state);
    // Each announcement wakes the main thread, which readying and starts wait for: it is made only
    // for a listener.
    static const QMetaMethod changed = QMetaMethod::fromSignal(&CurlEasy::currentStateChanged);
    if (isSignalConnected(changed))
        postToMainThread(this, [this, state] { emit currentStateChanged(state); });
    return true;
}

void CurlEasy::beginRunning() {
    // A request posted before the transfer began is kept for the first progress callback, so
    // that a stop that came early is not lost.
    const int state = currentState();
    if (state == CE_STOP_REQUESTED || state == CE_PAUSE_REQUESTED)
        return;
    moveToState(CE_RUNNING);
}

void CurlEasy::requestPause() {
    moveToState(CE_PAUSE_REQUESTED);
}

void CurlEasy::requestResume() {
    moveToState(CE_RESUME_REQUESTED);
}

void CurlEasy::requestStop() {
    moveToState(CE_STOP_REQUESTED);
}

void CurlEasy::announceProgress() {
    emit totalBytesDownloadedChanged();
}

// --- options ---------------------------------------------------------------------------------

QList<QByteArray> CurlEasy::cookieLinesFromMainThread() const {
    QList<QByteArray> lines;
    if (CookieHelper::sharedCookieSource())
        RunOnMainThreadSync([&] {
            if (const CookieSource* source = CookieHelper::sharedCookieSource())
                lines = source->cookieLinesForURL(url_);
        });
    return lines;
}

void CurlEasy::setOptions(const QList<QByteArray>& cookieLines) {
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolean(SettingsKey::debugModeEnabled())) {
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CurlEasy::debugCallback);
        curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
    }
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    const CurlSharePtr shared = share();
    curl_easy_setopt(curl_, CURLOPT_SHARE, shared ? shared->handle() : nullptr);
    errorBuffer_[0] = '\0';
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    if (usesNetrc())
        curl_easy_setopt(curl_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    const CertificateAuthorities trusted = CertificateAuthorities::choose(certificateAuthorityFile());
    // Only where TLS is asked for: reading a store costs a plain-HTTP download more than it moves.
    const bool sharedStore =
        url_.scheme() == QStringLiteral("https") && CertificateStore::applyTo(curl_, trusted);
    if (!sharedStore && !trusted.file.isEmpty())
        curl_easy_setopt(curl_, CURLOPT_CAINFO, utf8(trusted.file).constData());
    if (!sharedStore && !trusted.directory.isEmpty())
        curl_easy_setopt(curl_, CURLOPT_CAPATH, utf8(trusted.directory).constData());
    curl_easy_setopt(curl_, CURLOPT_URL, utf8(url_.toString(QUrl::FullyEncoded)).constData());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, allowedProtocols);
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(hardTimeout_));
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(curl_, CURLOPT_USERAGENT,
                     utf8(defaults.string(SettingsKey::customUserAgent())).constData());
    if (forwardHeaders_) {
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlEasy::headerCallback);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    }
    const QUrl refererURL = referer();
    if (!refererURL.isEmpty())
        curl_easy_setopt(curl_, CURLOPT_REFERER, utf8(refererURL.toString(QUrl::FullyEncoded)).constData());
    if (gathersBlocks_ || mayHoldAnswer_ || pacer_.isLimited())
        curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE,
                         receiveBufferSizeFor(pacer_.rate(), gathersBlocks_ || mayHoldAnswer_));
    held_ = false;
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlEasy::writeCallback);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlEasy::progressCallback);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    resetTransferState();
    if (requestedUpper_ != 0) {
        const QByteArray range = QByteArray::number(static_cast<qulonglong>(currentOffset())) + '-' +
                                 QByteArray::number(static_cast<qulonglong>(requestedUpper_ - 1));
        curl_easy_setopt(curl_, CURLOPT_RANGE, range.constData());
    }
    curl_slist_free_all(requestHeaders_);
    requestHeaders_ = nullptr;
    const QByteArray ifRange = validator();
    if (rangeRequested_ && !ifRange.isEmpty())
        requestHeaders_ = curl_slist_append(nullptr, ("If-Range: " + ifRange).constData());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, requestHeaders_);
    if (const PKAuthTokenPtr token = authToken()) {
        curl_easy_setopt(curl_, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
        curl_easy_setopt(curl_, CURLOPT_USERNAME, utf8(token->username()).constData());
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, utf8(token->password()).constData());
        const QUrl privateKey = token->privKey();
        if (!privateKey.isEmpty()) {
            curl_easy_setopt(curl_, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_ANY));
            curl_easy_setopt(curl_, CURLOPT_SSH_PRIVATE_KEYFILE, utf8(privateKey.toLocalFile()).constData());
            curl_easy_setopt(curl_, CURLOPT_SSH_PUBLIC_KEYFILE,
                             utf8(token->pubKey().toLocalFile()).constData());
        }
    }
    curl_easy_setopt(curl_, CURLOPT_SSH_KNOWNHOSTS, utf8(knownHostsFile()).constData());
    curl_easy_setopt(curl_, CURLOPT_SSH_KEYFUNCTION, &CurlEasy::keyCallback);
    curl_easy_setopt(curl_, CURLOPT_SSH_KEYDATA, this);
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
    // Cookies go to libcurl's cookie engine with their domains, so that a redirect to another
    // host does not carry them along (a Cookie header would go to every host of the chain).
    for (const QByteArray& line : cookieLines)
        curl_easy_setopt(curl_, CURLOPT_COOKIELIST, line.constData());
}

void CurlEasy::resetTransferState() {
    {
        std::lock_guard lock(boundMutex_);
        claimedEnd_ = currentOffset();
        requestedUpper_ = upperBound();
    }
    transferStartOffset_.store(currentOffset(), std::memory_order_relaxed);
    transferEnd_.store(0, std::memory_order_relaxed);
    transferStart_.store(steadyNow(), std::memory_order_release);
    rangeRequested_ = requestedUpper_ != 0;
    bodyPosition_ = 0;
    answerChecked_ = false;
    takesWholeBody_ = false;
    answerLimit_ = requestedUpper_;
    reachedLimit_ = false;
    ignoredRange_.store(false);
    {
        std::lock_guard lock(fieldsMutex_);
        refusal_ = Error();
    }
    pending_.clear();
    writeFailed_ = false;
}

long CurlEasy::receiveBufferSizeFor(qint64 bytesPerSecond, bool gathersBlocks) {
    const long largest = gathersBlocks ? receiveBufferSize : libraryBufferSize;
    if (bytesPerSecond <= 0)
        return largest;
    return static_cast<long>(
        std::clamp<qint64>(ReceivePacer::capacityFor(bytesPerSecond), smallestBufferSize, largest));
}

// A running transfer keeps the buffer it began with: libcurl made it of that size.
void CurlEasy::setReceiveLimit(qint64 bytesPerSecond) {
    pacer_.setRate(bytesPerSecond, ReceivePacer::Clock::now());
}

std::optional<std::chrono::microseconds> CurlEasy::releaseIfDue(ReceivePacer::Clock::time_point now) {
    if (!held_)
        return std::nullopt;
    // A transfer the user paused meanwhile stays paused; its resume lets it go on.
    if (currentState() != CE_RUNNING) {
        held_ = false;
        return std::nullopt;
    }
    const std::chrono::microseconds wait = pacer_.untilReady(now);
    if (wait.count() > 0) {
        if (CurlEasyDelegate* receiver = delegate())
            receiver->noteHeldByLimit();
        return wait;
    }
    held_ = false;
    // libcurl hands over the held block from inside this call, which may hold the transfer again.
    curl_easy_pause(curl_, CURLPAUSE_CONT);
    if (held_)
        return pacer_.untilReady(now);
    return std::nullopt;
}

// --- callbacks -------------------------------------------------------------------------------

size_t CurlEasy::writeCallback(char* buffer, size_t size, size_t count, void* userData) {
    auto* handle = static_cast<CurlEasy*>(userData);
    const size_t length = size * count;
    if (handle->mayHoldAnswer_ && handle->holdsAnswerHere())
        return CURL_WRITEFUNC_PAUSE;
    if (handle->pacer_.isLimited()) {
        // libcurl keeps a refused block and hands it over again when the transfer goes on.
        if (!handle->pacer_.mayReceive(ReceivePacer::Clock::now())) {
            handle->held_ = true;
            if (CurlEasyDelegate* receiver = handle->delegate())
                receiver->noteHeldByLimit();
            return CURL_WRITEFUNC_PAUSE;
        }
        handle->pacer_.received(static_cast<qint64>(length));
    }
    return handle->receive(buffer, length);
}

size_t CurlEasy::receive(const char* buffer, size_t length) {
    if (!answerChecked_) {
        answerChecked_ = true;
        if (!acceptAnswer())
            return 0;
    }
    if (!delegate())
        return 0;
    if (takesWholeBody_)
        return receiveWholeBody(buffer, length);
    return receiveUpToLimit(buffer, length);
}

// Decides, at the first byte of the body, whether any of it may reach the data file. The body of
// an error answer never does: the transfer ends at once with that answer's HTTP error.
bool CurlEasy::acceptAnswer() {
    if (answerIsHttpError())
        return false;
    if (!isHTTPX())
        return true;
    const long code = httpCode();
    // Part of a file, sent to a request for all of it: taken as the file, it would lack its start.
    if (!rangeRequested_ && code == 206) {
        const QByteArray sent = answerHeader("Content-Range");
        refuseAnswer(
            Error(ErrorDomain::curlEasy(), CURLE_RANGE_ERROR,
                  QStringLiteral("The server answered the request for the whole file with \"%1\".")
                      .arg(QString::fromLatin1(sent.isEmpty() ? QByteArray("no Content-Range") : sent))));
        return false;
    }
    if (!rangeRequested_)
        return true;
    if (code == 206)
        return acceptPartialAnswer();
    if (code != 200)
        return true;
    // A whole body of another length than probed (0: not announced) is another file, validators
    // or not.
    const qint64 length = contentLength();
    const bool otherLength = expectedTotal_ > 0 && length > 0 && length != expectedTotal_;
    if (otherLength || (!validator().isEmpty() && answerIsOtherFile())) {
        refuseAnswer(Error(ErrorDomain::remoteFile(), 0,
                           QStringLiteral("The file on the server has changed since the download began."),
                           QStringLiteral("Try deleting the incomplete .pkdownload: double click to open "
                                          "the bundle in the file manager.")));
        return false;
    }
    // The server ignores ranges. Only the range from the file's first byte to its end can take a
    // whole body; any other range ends here, and its owner makes the download one such range.
    if (lowerBound_ == 0 && (expectedTotal_ == 0 || requestedUpper_ == expectedTotal_)) {
        takesWholeBody_ = true;
        return true;
    }
    ignoredRange_.store(true, std::memory_order_release);
    if (CurlEasyDelegate* receiver = delegate())
        receiver->serverIgnoredRange(*this);
    return false;
}

// "bytes first-last/total": first must be the offset asked for, last inside the range, total the
// probed size. A shorter answer is taken; the rest of the range is asked for again.
bool CurlEasy::acceptPartialAnswer() {
    const QByteArray sent = answerHeader("Content-Range");
    const qint64 asked = currentOffset();
    const QString refused =
        QStringLiteral("The server answered the request for bytes %1-%2 with "
                       "\"%3\".")
            .arg(asked)
            .arg(requestedUpper_ - 1)
            .arg(QString::fromLatin1(sent.isEmpty() ? QByteArray("no Content-Range") : sent));
    const QByteArray contentRange = sent.trimmed();
    const qsizetype dash = contentRange.indexOf('-');
    const qsizetype slash = contentRange.indexOf('/');
    bool firstOk = false;
    bool lastOk = false;
    bool totalOk = false;
    const qint64 first = contentRange.startsWith("bytes ") && dash > 6
                             ? contentRange.mid(6, dash - 6).trimmed().toLongLong(&firstOk)
                             : 0;
    const qint64 last = slash > dash && dash > 0
                            ? contentRange.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&lastOk)
                            : 0;
    const qint64 total = slash > 0 ? contentRange.mid(slash + 1).trimmed().toLongLong(&totalOk) : 0;
    const bool fits = firstOk && lastOk && totalOk && first == asked && last >= first &&
                      last < requestedUpper_ && (expectedTotal_ == 0 || total == expectedTotal_);
    if (!fits) {
        refuseAnswer(Error(ErrorDomain::curlEasy(), CURLE_RANGE_ERROR, refused));
        return false;
    }
    answerLimit_ = last + 1;
    return true;
}

// A whole body sent to our If-Range: the same validator means a server that ignores ranges,
// another one (or none) a file that changed.
bool CurlEasy::answerIsOtherFile() const {
    const QByteArray expected = validator();
    if (expected.isEmpty())
        return false;
    const bool isETag = expected.startsWith('"');
    return answerHeader(isETag ? "ETag" : "Last-Modified") != expected;
}

QByteArray CurlEasy::answerHeader(const char* name) const {
    curl_header* header = nullptr;
    if (curl_easy_header(curl_, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return {};
    return QByteArray(header->value).trimmed();
}

void CurlEasy::refuseAnswer(const Error& refusal) {
    PKLogWarn("{}", refusal.description());
    std::lock_guard lock(fieldsMutex_);
    refusal_ = refusal;
}

// Bytes past the end of the answer's range or of this handle's range are never written: the
// transfer ends there as if the body had ended.
size_t CurlEasy::receiveUpToLimit(const char* buffer, size_t length) {
    const qint64 location = receivedOffset();
    auto take = static_cast<qint64>(length);
    if (answerLimit_ != 0 && location + take > answerLimit_) {
        take = std::max<qint64>(answerLimit_ - location, 0);
        reachedLimit_ = true;
    }
    if (take > 0 && !keep(buffer, take, location))
        return 0;
    return reachedLimit_ ? 0 : length;
}

// What of a block may be kept: the part below the range's end, which a split may have lowered
// since the request was sent. Past it the transfer ends as at the end of its answer.
qint64 CurlEasy::claim(qint64 length, qint64 location) {
    std::lock_guard lock(boundMutex_);
    const qint64 upper = upperBound_.load(std::memory_order_relaxed);
    if (upper != 0 && location + length > upper) {
        length = std::max<qint64>(upper - location, 0);
        reachedLimit_ = true;
    }
    claimedEnd_ = std::max(claimedEnd_, location + length);
    return length;
}

qint64 CurlEasy::claimedOffset() const {
    std::lock_guard lock(boundMutex_);
    return std::max(claimedEnd_, currentOffset());
}

bool CurlEasy::giveUpRangeFrom(qint64 point) {
    std::lock_guard lock(boundMutex_);
    const qint64 upper = upperBound_.load(std::memory_order_relaxed);
    const qint64 claimed = std::max(claimedEnd_, currentOffset());
    // An end at 0 would read as no end at all: a range from the file's first byte that has taken
    // nothing yet is not given away whole.
    if (upper == 0 || point <= 0 || point >= upper || point < claimed)
        return false;
    upperBound_.store(point, std::memory_order_release);
    // A transfer left with nothing to fetch may be waiting for data that will not be used: its
    // driver is woken, and the next progress callback ends it.
    if (point == claimed && runningIn_)
        curl_multi_wakeup(runningIn_);
    return true;
}

bool CurlEasy::rangeGivenAway() const {
    std::lock_guard lock(boundMutex_);
    const qint64 upper = upperBound_.load(std::memory_order_relaxed);
    return upper != 0 && upper < requestedUpper_ && std::max(claimedEnd_, currentOffset()) >= upper;
}

double CurlEasy::bytesPerSecond() const {
    const qint64 start = transferStart_.load(std::memory_order_acquire);
    const qint64 end = transferEnd_.load(std::memory_order_acquire);
    const qint64 elapsed = (end != 0 ? end : steadyNow()) - start;
    if (start == 0 || elapsed < 100)
        return -1;
    const qint64 bytes = claimedOffset() - transferStartOffset_.load(std::memory_order_relaxed);
    return static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsed);
}

bool CurlEasy::endedAtCut() const {
    std::lock_guard lock(boundMutex_);
    const qint64 upper = upperBound_.load(std::memory_order_relaxed);
    return upper != 0 && upper < requestedUpper_;
}

qint64 CurlEasy::runningMilliseconds() const {
    const qint64 start = transferStart_.load(std::memory_order_acquire);
    if (start == 0 || transferEnd_.load(std::memory_order_acquire) != 0 || currentState() != CE_RUNNING)
        return 0;
    return steadyNow() - start;
}

CurlEasy::Carrier CurlEasy::carrier() const {
    const quint64 packed = carrier_.load(std::memory_order_acquire);
    if (packed == 0)
        return {};
    return {static_cast<int>(packed & 0xffff) - 1, packed >> 16};
}

// Connection and turn live in one atomic value, so a reader never sees one without the other.
void CurlEasy::setCarrier(int connection) {
    static std::atomic<quint64> lastTurn{0};
    const quint64 turn = lastTurn.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto slot = static_cast<quint64>(std::clamp(connection, 0, 0xfffe)) + 1;
    carrier_.store(turn << 16 | slot, std::memory_order_release);
}

// A server that ignores the Range header sends the whole file from its first byte: the part
// before the handle's offset is passed over (it counts as activity, not as written bytes), the
// rest is written at its own offset.
size_t CurlEasy::receiveWholeBody(const char* buffer, size_t length) {
    const qint64 blockStart = bodyPosition_;
    const auto blockLength = static_cast<qint64>(length);
    bodyPosition_ += blockLength;
    const qint64 from = std::max(blockStart, receivedOffset());
    const qint64 upper = upperBound();
    const qint64 to = std::min(blockStart + blockLength, upper);
    const qint64 skipped = std::min(from, blockStart + blockLength) - blockStart;
    if (skipped > 0)
        if (CurlEasyDelegate* receiver = delegate())
            receiver->noteBytesSkipped(skipped);
    if (to <= from) {
        if (blockStart + blockLength < upper)
            return length;
        reachedLimit_ = true;
        return 0;
    }
    if (!keep(buffer + (from - blockStart), to - from, from) || reachedLimit_)
        return 0;
    if (to < blockStart + blockLength) {
        reachedLimit_ = true;
        return 0;
    }
    return length;
}

// libcurl hands over at most 16 KiB per call, whatever its receive buffer; gathering the blocks
// of one receive saves a write to the data file for each of them.
bool CurlEasy::keep(const char* data, qint64 length, qint64 location) {
    length = claim(length, location);
    if (length == 0)
        return true;
    if (!gathersBlocks_)
        return deliver(data, length, location);
    // Under a shared write lock, a full receive is written when the lock is free; the buffer holds
    // a second one to go on receiving while it is not, and is written when that is full too.
    const auto due = static_cast<qint64>(receiveBufferSize);
    const qint64 capacity = writeLock_ ? 2 * due : due;
    const auto pendingLength = static_cast<qint64>(pending_.size());
    if (pendingLength > 0 &&
        (location != pendingOffset_ + pendingLength || pendingLength + length > capacity) && !flushPending())
        return false;
    if (pending_.empty()) {
        pending_.reserve(static_cast<size_t>(capacity));
        pendingOffset_ = location;
    }
    pending_.insert(pending_.end(), data, data + length);
    if (static_cast<qint64>(pending_.size()) >= due)
        return flushPending(false);
    return true;
}

bool CurlEasy::flushPending(bool forced) {
    if (pending_.empty())
        return !writeFailed_;
    std::unique_lock<std::mutex> lock;
    if (writeLock_) {
        lock = std::unique_lock(*writeLock_, std::try_to_lock);
        if (!lock.owns_lock() && !forced)
            return !writeFailed_;
    }
    const bool delivered = deliver(pending_.data(), static_cast<qint64>(pending_.size()), pendingOffset_);
    pending_.clear();
    return delivered;
}

// Hands a block to the delegate; the offset counts only what it took.
bool CurlEasy::deliver(const char* data, qint64 length, qint64 location) {
    CurlEasyDelegate* receiver = delegate();
    const qint64 taken = receiver ? receiver->writeData(QByteArrayView(data, length), location) : -1;
    if (taken > 0)
        currentOffset_.fetch_add(taken, std::memory_order_release);
    if (taken != length)
        writeFailed_ = true;
    return !writeFailed_;
}

// The last blocks are written before the transfer counts as ended; a write that failed in a
// progress callback ends the transfer as a write error, as it would have in the write callback.
CURLcode CurlEasy::finishWrites(CURLcode result) {
    flushPending();
    std::vector<char>().swap(pending_);
    if (writeFailed_ && (result == CURLE_OK || result == CURLE_ABORTED_BY_CALLBACK))
        return CURLE_WRITE_ERROR;
    // Our own end at the limit of the range: everything up to it is written.
    if (reachedLimit_ && (result == CURLE_WRITE_ERROR || result == CURLE_ABORTED_BY_CALLBACK))
        return CURLE_OK;
    return result;
}

qint64 CurlEasy::receivedOffset() const {
    if (pending_.empty())
        return currentOffset_.load(std::memory_order_relaxed);
    return pendingOffset_ + static_cast<qint64>(pending_.size());
}

size_t CurlEasy::headerCallback(char* buffer, size_t size, size_t count, void* userData) {
    static_cast<CurlEasy*>(userData)->receiveHeaderLine(buffer, size * count);
    return size * count;
}

void CurlEasy::receiveHeaderLine(const char* buffer, size_t length) {
    const std::optional<HeaderLine> line =
        HeaderLine::parse(QByteArrayView(buffer, static_cast<qsizetype>(length)));
    if (!line)
        return;
    if (CurlEasyDelegate* receiver = delegate())
        receiver->writeHeader(line->name, line->value);
}

int CurlEasy::progressCallback(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* handle = static_cast<CurlEasy*>(userData);
    // Written here at the latest, so that progress, the speed and a pause or stop see every
    // byte received so far (while another handle writes, at a later callback, unless a request
    // waits).
    if (!handle->flushPending(handle->currentState() != CE_RUNNING))
        return 1;
    if (CurlEasyDelegate* receiver = handle->delegate(); receiver && !receiver->transferGoesOn())
        return 1;
    const int state = handle->currentState();
    if (state == CE_PAUSE_REQUESTED || state == CE_RESUME_REQUESTED || state == CE_STOP_REQUESTED)
        return handle->carryOutRequests();
    // Every byte of a range cut down to what was already taken is in: the transfer is done.
    if (handle->rangeGivenAway()) {
        handle->reachedLimit_ = true;
        return 1;
    }
    return 0;
}

int CurlEasy::carryOutRequests() {
    const int state = currentState();
    if (state == CE_PAUSE_REQUESTED && moveToState(CE_PAUSED)) {
        PKLogVerbose("We should pause");
        curl_easy_pause(curl_, CURLPAUSE_ALL);
    } else if (state == CE_RESUME_REQUESTED && moveToState(CE_RUNNING)) {
        PKLogVerbose("We should resume");
        curl_easy_pause(curl_, CURLPAUSE_CONT);
    } else if (state == CE_STOP_REQUESTED && moveToState(CE_FAILED)) {
        PKLogVerbose("We should stop by aborting");
        return 1;
    }
    return 0;
}

int CurlEasy::debugCallback(CURL*, curl_infotype type, char* text, size_t length, void* userData) {
    if (type != CURLINFO_TEXT)
        return 0;
    auto* handle = static_cast<CurlEasy*>(userData);
    const QString message =
        CookieHelper::withoutCookieValues(QString::fromUtf8(text, static_cast<qsizetype>(length)).trimmed());
    PKLogVerbose("CURL {} ({}-{}): {}", handle->url_, handle->lowerBound_, handle->upperBound(), message);
    return 0;
}

int CurlEasy::keyCallback(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* userData) {
    static_cast<CurlEasy*>(userData)->hostKeyMatch_.store(match);
    return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

// --- answers ---------------------------------------------------------------------------------

double CurlEasy::percentCompleted() const {
    if (isIndeterminate())
        return -1.0;
    return static_cast<double>(totalBytesDownloaded()) / (static_cast<double>(chunkLength()) + 1) * 100.0;
}

QUrl CurlEasy::effectiveURL() const {
    char* effective = nullptr;
    if (curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective)
        return {};
    return QUrl(QString::fromUtf8(effective));
}

qint64 CurlEasy::contentLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return 0;
    return length > 0 ? static_cast<qint64>(length) : 0;
}

long CurlEasy::httpCode() const {
    long code = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        return 0;
    return code;
}

QByteArray CurlEasy::answerValidator() const {
    const QByteArray etag = answerHeader("ETag");
    if (etag.startsWith('"'))
        return etag;
    return etag.startsWith("W/") ? QByteArray() : answerHeader("Last-Modified");
}

bool CurlEasy::isHTTPX() const {
    return httpx_;
}

bool CurlEasy::answerIsHttpError() const {
    return isHTTPX() && httpCode() >= 400;
}

Error CurlEasy::error() const {
    {
        std::lock_guard lock(fieldsMutex_);
        if (refusal_)
            return refusal_;
    }
    // A range handed over to the one range that takes the whole file did not fail.
    if (answerIgnoredRange())
        return {};
    if (Error http = httpError())
        return http;
    if (currentState() != CE_FAILED)
        return {};
    const int code = errorCode();
    const bool sftp = url_.scheme() == QStringLiteral("sftp");
    QString description = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
    if (code == CURLE_FAILED_INIT && sftp)
        description =
            QStringLiteral("Failure establishing SSH session. You may have too many connections. "
                           "Increase MaxStartups in sshd_config, or decrease the connection count.");
    const int match = hostKeyMatch_.load();
    if (code == CURLE_PEER_FAILED_VERIFICATION && sftp && match >= 0 && match != CURLKHMATCH_OK)
        description = hostKeyRefusalText(url_, match == CURLKHMATCH_MISMATCH);
    else
        description += detailAfter(description);
    return Error(ErrorDomain::curlEasy(), code, description);
}

// libcurl's detail of the failure as ": detail", when it says more than the standard text.
QString CurlEasy::detailAfter(const QString& description) const {
    std::lock_guard lock(fieldsMutex_);
    if (errorDetail_.isEmpty() || description.contains(errorDetail_, Qt::CaseInsensitive))
        return {};
    return QStringLiteral(": ") + errorDetail_;
}

Error CurlEasy::httpError() const {
    if (!isHTTPX())
        return {};
    const long status = httpCode();
    if (status >= 400)
        return Error(ErrorDomain::curlHttp(), status,
                     QStringLiteral("HTTP Status %1 (%2)").arg(status).arg(HttpStatusPhrase(status)));
    if (status >= 300)
        PKLogWarn("Got possibly benign HTTP Error: {}", status);
    return {};
}

QString CurlEasy::hostKeyRefusalText(const QUrl& url, bool keyChanged) {
    const QString host =
        url.port() > 0 ? QStringLiteral("[%1]:%2").arg(url.host()).arg(url.port()) : url.host();
    if (keyChanged)
        return QStringLiteral(
                   "The SSH host key of %1 does not match the key trusted in %2: the server's key has "
                   "changed. If you expect the change, remove the old key with \"ssh-keygen -R '%1'\" "
                   "and connect once with ssh to trust the new one.")
            .arg(host, knownHostsFile());
    return QStringLiteral(
               "The SSH host key of %1 is not known (it is not in %2). To trust this host, connect to it "
               "once with ssh and accept its key, then try again.")
        .arg(host, knownHostsFile());
}

// --- class-wide ------------------------------------------------------------------------------

void CurlEasy::globalInit() {
    std::call_once(globalInitOnce, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void CurlEasy::cleanup() {
    MultiHandlePool::shared().closeAll();
    curl_global_cleanup();
}

void CurlEasy::setKnownHostsFile(const QString& path) {
    std::lock_guard lock(classSettingsMutex);
    knownHostsPath = path;
}

QString CurlEasy::knownHostsFile() {
    std::lock_guard lock(classSettingsMutex);
    if (knownHostsPath.isEmpty())
        return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
    return knownHostsPath;
}

void CurlEasy::setCertificateAuthorityFile(const QString& path) {
    std::lock_guard lock(classSettingsMutex);
    caFilePath = path;
}

QString CurlEasy::certificateAuthorityFile() {
    std::lock_guard lock(classSettingsMutex);
    return caFilePath;
}

void CurlEasy::setUsesNetrc(bool uses) {
    netrcUsed.store(uses);
}

bool CurlEasy::usesNetrc() {
    return netrcUsed.load();
}

} // namespace plovik
