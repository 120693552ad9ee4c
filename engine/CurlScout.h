#pragma once

#include "common/Error.h"
#include "credentials/PKAuthToken.h"
#include "engine/CurlEasy.h"
#include "engine/HeldAnswer.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QUrl>
#include <mutex>

namespace plovik {

// Asks the server about a download before it is split: one request for the whole resource that
// keeps the response headers and aborts at the first byte of the body. A small body (no longer
// than the whole-body limit, and arriving within a quarter of a second) is read to its end
// instead and kept, so that a small file costs one connection and one request. Runs on the
// calling thread and blocks it for at most 30 seconds.
class CurlScout : public QObject, public CurlEasyDelegate {
    Q_OBJECT
public:
    explicit CurlScout(const QUrl& url);
    ~CurlScout() override;

    Error runScoutAndGetErrorUsingAuth(const PKAuthTokenPtr& token, const QUrl& referer);
    Error runAggressiveScoutAndGetErrorUsingAuth(const PKAuthTokenPtr& token, const QUrl& referer);

    // Answers announced as at most this many bytes are read whole (0, the default: none).
    void setWholeBodyLimit(qint64 bytes) { wholeBodyLimit_ = bytes; }
    // DNS answers and TLS sessions to share with the download's connections.
    void setShare(CurlSharePtr share) { share_ = std::move(share); }
    // The whole body of an answer that ended within the limit; empty otherwise.
    QByteArray wholeBody() const;
    // An HTTP answer whose body is not read whole is held at its first byte instead of ended, for
    // the download to go on with (HeldAnswer; off by default).
    void setHoldsAnswer(bool holds) { holdsAnswer_ = holds; }
    // The answer held by the last run, for the caller to keep; null when none is held.
    std::shared_ptr<HeldAnswer> takeHeldAnswer() { return std::move(heldAnswer_); }

    // Ends a running probe (from any thread); a probe not yet started stops at once.
    void requestStop();

    // The probe's file-name cleaner (the same rule as the record's, bound 244).
    static QString sanitizeFilename(const QString& name);
    // The file name a Content-Disposition value gives (its filename parameter), or a null string.
    static QString fileNameInContentDisposition(const QString& disposition);

    QUrl URL() const { return url_; }
    QMap<QString, QString> headerData() const;
    const CurlEasyPtr& handle() const { return handle_; }

    QUrl currentURL() const;
    bool isHTTPX() const;
    bool isXFTP() const;
    qint64 contentLength() const;
    QByteArray validator() const;
    bool requiresAuthentication() const;
    bool supportsMultipartDownloads() const;
    bool isHTMLPage() const;
    QString recommendedExtension() const;
    QString contentDispositionFileName() const;
    QString suggestedFilename() const;

    qint64 writeData(QByteArrayView block, qint64 location) override;
    void writeHeader(const QString& name, const QString& value) override;
    bool transferGoesOn() override;
    bool holdsAnswer() override;

signals:
    // Emitted on the thread that runs the probe.
    void headerDataChanged();

private:
    QString header(const QString& name) const;
    bool keepsBody(qint64 location);
    // Runs the handle's transfer until it ends or its answer is held; answers its result.
    CURLcode runUntilEndOrHeld(const CurlEasyPtr& handle);

    QUrl url_;
    mutable std::mutex headersMutex_;
    QMap<QString, QString> headerData_;
    CurlEasyPtr handle_;
    std::mutex handleMutex_;
    bool stopRequested_ = false;
    qint64 wholeBodyLimit_ = 0;
    CurlSharePtr share_;
    QByteArray body_; // the probing thread's, as the timer
    bool bodyBegun_ = false;
    bool holdsAnswer_ = false;
    std::shared_ptr<HeldAnswer> heldAnswer_;
    QElapsedTimer bodyTimer_;
};

} // namespace plovik
