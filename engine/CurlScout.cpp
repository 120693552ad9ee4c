#include "engine/CurlScout.h"

#include "common/ErrorDomains.h"
#include "engine/CurlMulti.h"
#include "engine/MultiHandlePool.h"
#include "engine/SanitizedFileName.h"

#include <QMimeDatabase>

namespace plovik {

namespace {

// A body still arriving after this long is left to the transfer, which shows its progress and
// may split it.
constexpr qint64 wholeBodyMilliseconds = 250;

} // namespace

CurlScout::CurlScout(const QUrl& url) : url_(url) {}

// A held answer outlives the probe: its handle must not call the probe back.
CurlScout::~CurlScout() {
    if (handle_ && handle_->delegate() == this)
        handle_->setDelegate(nullptr);
}

Error CurlScout::runScoutAndGetErrorUsingAuth(const PKAuthTokenPtr& token, const QUrl& referer) {
    return runAggressiveScoutAndGetErrorUsingAuth(token, referer);
}

Error CurlScout::runAggressiveScoutAndGetErrorUsingAuth(const PKAuthTokenPtr& token, const QUrl& referer) {
    {
        std::lock_guard lock(headersMutex_);
        headerData_.clear();
    }
    body_.clear();
    bodyBegun_ = false;
    bodyTimer_.invalidate();
    auto handle = CurlEasy::create(url_, token, this);
    handle->setHardTimeout(30000);
    handle->setForwardHeaders(true);
    // The first block of the body ends the probe: gathering would let a large buffer fill first.
    handle->setGathersBlocks(false);
    handle->setReferer(referer);
    handle->setShare(share_);
    handle->setMayHoldAnswer(holdsAnswer_);
    heldAnswer_.reset();
    {
        std::lock_guard lock(handleMutex_);
        handle_ = handle;
        if (stopRequested_)
            handle_->requestStop();
    }
    runUntilEndOrHeld(handle);
    const Error error = handle->error();
    // Once the body has begun, the headers are all there is to learn: a body left unread (our own
    // abort at its first byte or later) or cut short leaves the transfer to the download.
    if (error && bodyBegun_) {
        body_.clear();
        return handle->httpError();
    }
    if (error)
        body_.clear();
    return error;
}

// Over a multi handle of its own, which a held answer takes along with its paused transfer. A
// whole HTTP answer leaves the handle, and the connection it may keep open, for the next probe.
CURLcode CurlScout::runUntilEndOrHeld(const CurlEasyPtr& handle) {
    CURLM* multi = MultiHandlePool::shared().take();
    handle->multiBeganWithStack(multi);
    int running = 0;
    curl_multi_perform(multi, &running);
    while (running > 0 && !handle->isHoldingAnswer()) {
        long libraryTimeout = -1;
        curl_multi_timeout(multi, &libraryTimeout);
        const auto wait = CurlMulti::waitFor(libraryTimeout);
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK)
            break;
        curl_multi_perform(multi, &running);
    }
    if (handle->isHoldingAnswer()) {
        // The answer so far is a good one: its headers are all the probe needed.
        bodyBegun_ = true;
        heldAnswer_ = HeldAnswer::hold(multi, handle);
        return CURLE_OK;
    }
    CURLcode result = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle->curlHandle())
            result = message->data.result;
    handle->multiFinishedWithStack(multi, result);
    if (result == CURLE_OK && isHTTPX())
        MultiHandlePool::shared().giveBack(multi);
    else
        curl_multi_cleanup(multi);
    return result;
}

bool CurlScout::holdsAnswer() {
    if (!holdsAnswer_ || !isHTTPX() || !handle_)
        return false;
    // Only the whole file from its first byte can be the first range's.
    if (handle_->httpCode() != 200)
        return false;
    const qint64 announced = contentLength();
    // A body read whole is the probe's own to take.
    return !(wholeBodyLimit_ > 0 && announced > 0 && announced <= wholeBodyLimit_);
}

QByteArray CurlScout::wholeBody() const {
    const qint64 length = contentLength();
    return length > 0 && body_.size() == length ? body_ : QByteArray();
}

void CurlScout::requestStop() {
    std::lock_guard lock(handleMutex_);
    stopRequested_ = true;
    if (handle_)
        handle_->requestStop();
}

qint64 CurlScout::writeData(QByteArrayView block, qint64 location) {
    bodyBegun_ = true;
    if (!keepsBody(location + block.size())) {
        body_.clear();
        return -1;
    }
    if (body_.isEmpty()) // kept only up to the announced length: room for all of it at once
        body_.reserve(contentLength());
    body_.append(block.data(), block.size());
    return block.size();
}

bool CurlScout::transferGoesOn() {
    return !bodyTimer_.isValid() || bodyTimer_.elapsed() <= wholeBodyMilliseconds;
}

// The body is kept while it stays within the announced length, the limit and the time allowed.
bool CurlScout::keepsBody(qint64 end) {
    const qint64 announced = contentLength();
    if (wholeBodyLimit_ <= 0 || announced <= 0 || announced > wholeBodyLimit_ || end > announced)
        return false;
    if (!bodyTimer_.isValid())
        bodyTimer_.start();
    return bodyTimer_.elapsed() <= wholeBodyMilliseconds;
}

void CurlScout::writeHeader(const QString& name, const QString& value) {
    {
        std::lock_guard lock(headersMutex_);
        headerData_.insert(name, value);
    }
    emit headerDataChanged();
}

QMap<QString, QString> CurlScout::headerData() const {
    std::lock_guard lock(headersMutex_);
    return headerData_;
}

QString CurlScout::header(const QString& name) const {
    std::lock_guard lock(headersMutex_);
    return headerData_.value(name);
}

QUrl CurlScout::currentURL() const {
    const QUrl effective = handle_ ? handle_->effectiveURL() : QUrl();
    return effective.isEmpty() ? url_ : effective;
}

bool CurlScout::isHTTPX() const {
    const QString scheme = currentURL().scheme();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

bool CurlScout::isXFTP() const {
    const QString scheme = currentURL().scheme();
    return scheme == QStringLiteral("ftp") || scheme == QStringLiteral("sftp");
}

qint64 CurlScout::contentLength() const {
    return handle_ ? handle_->contentLength() : 0;
}

QByteArray CurlScout::validator() const {
    return handle_ && isHTTPX() ? handle_->answerValidator() : QByteArray();
}

bool CurlScout::requiresAuthentication() const {
    if (!handle_)
        return false;
    return handle_->error().is(ErrorDomain::curlEasy(), CURLE_LOGIN_DENIED) ||
           handle_->httpError().is(ErrorDomain::curlHttp(), 401);
}

bool CurlScout::supportsMultipartDownloads() const {
    if (isHTTPX())
        return header(QStringLiteral("accept-ranges")) == QStringLiteral("bytes");
    return isXFTP();
}

bool CurlScout::isHTMLPage() const {
    return isHTTPX() && header(QStringLiteral("content-type")).startsWith(QStringLiteral("text/html"));
}

QString CurlScout::recommendedExtension() const {
    if (!isHTTPX())
        return {};
    const QString contentType = header(QStringLiteral("content-type"));
    if (contentType.isEmpty())
        return {};
    const QString mediaType = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    const QMimeType type = QMimeDatabase().mimeTypeForName(mediaType);
    if (!type.isValid())
        return {};
    return type.preferredSuffix();
}

namespace {

// The value of the parameter name in a Content-Disposition header: a quoted string (with its
// backslash escapes) or a token that ends at ";". Null when the header has no such parameter.
QString dispositionParameter(const QString& header, const QString& name) {
    qsizetype at = 0;
    while (at < header.size()) {
        const qsizetype equals = header.indexOf(QLatin1Char('='), at);
        if (equals < 0)
            return {};
        const qsizetype keyStart = header.lastIndexOf(QLatin1Char(';'), equals) + 1;
        const QString key = header.mid(keyStart, equals - keyStart).trimmed();
        qsizetype cursor = equals + 1;
        while (cursor < header.size() && header.at(cursor).isSpace())
            ++cursor;
        QString value;
        if (cursor < header.size() && header.at(cursor) == QLatin1Char('"')) {
            for (++cursor; cursor < header.size() && header.at(cursor) != QLatin1Char('"'); ++cursor) {
                if (header.at(cursor) == QLatin1Char('\\') && cursor + 1 < header.size())
                    ++cursor;
                value += header.at(cursor);
            }
            ++cursor;
        } else {
            const qsizetype end = header.indexOf(QLatin1Char(';'), cursor);
            value = header.mid(cursor, end < 0 ? -1 : end - cursor).trimmed();
            cursor = end < 0 ? header.size() : end;
        }
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
        const qsizetype next = header.indexOf(QLatin1Char(';'), cursor);
        if (next < 0)
            return {};
        at = next + 1;
    }
    return {};
}

// An RFC 5987 extended value, charset'language'percent-encoded; null for another charset.
QString decodedExtendedValue(const QString& value) {
    const qsizetype first = value.indexOf(QLatin1Char('\''));
    const qsizetype second = first < 0 ? -1 : value.indexOf(QLatin1Char('\''), first + 1);
    if (second < 0)
        return {};
    const QString charset = value.left(first);
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1).toLatin1());
    if (charset.compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    if (charset.compare(QStringLiteral("ISO-8859-1"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(bytes);
    return {};
}

} // namespace

// filename* (RFC 6266, UTF-8 and percent-encoded) is preferred over filename.
QString CurlScout::contentDispositionFileName() const {
    return fileNameInContentDisposition(header(QStringLiteral("content-disposition")));
}

QString CurlScout::fileNameInContentDisposition(const QString& disposition) {
    if (disposition.isEmpty())
        return {};
    const QString extended =
        decodedExtendedValue(dispositionParameter(disposition, QStringLiteral("filename*")));
    if (!extended.isEmpty())
        return extended;
    const QString plain = dispositionParameter(disposition, QStringLiteral("filename"));
    return plain.isEmpty() ? QString() : plain;
}

QString CurlScout::suggestedFilename() const {
    const QUrl effective = handle_ ? handle_->effectiveURL() : QUrl();
    QString name = effective.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QStringLiteral("/")) {
        // The whole address stands in for the name; its user name and password never become
        // part of a file name.
        name = effective.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        if (name.isEmpty() || name == QStringLiteral("/"))
            name = QStringLiteral("UnknownName");
    }
    // Asked only for a name without one: the first look-up reads the system's MIME database.
    if (!name.contains(QLatin1Char('.'))) {
        const QString extension = recommendedExtension();
        if (!extension.isEmpty())
            name = QStringLiteral("%1.%2").arg(name, extension);
    }
    const QString dispositionName = contentDispositionFileName();
    if (!dispositionName.isNull())
        name = dispositionName;
    // A name of nothing but dots cleans to nothing, which would name the folder itself.
    const QString sanitized = sanitizeFilename(name);
    return sanitized.isEmpty() ? QStringLiteral("UnknownName") : sanitized;
}

QString CurlScout::sanitizeFilename(const QString& name) {
    return SanitizedFileName(name, QStringLiteral("pkdownload"));
}

} // namespace plovik
