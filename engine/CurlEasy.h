#pragma once

#include "common/Error.h"
#include "common/States.h"
#include "credentials/PKAuthToken.h"
#include "engine/CurlEasyDelegate.h"
#include "engine/CurlShare.h"
#include "engine/ReceivePacer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plovik {

// One connection of a download: one libcurl easy handle fetching one byte range of one URL (or
// the whole resource), handing every received block to its delegate with the file offset where
// it belongs. Pause, resume and stop are requests posted into the handle's state from any
// thread; the progress callback on the transfer thread carries them out.
//
// Signals are emitted on the main thread.
class CurlEasy : public QObject {
    Q_OBJECT
public:
    // A ranged handle for [lowerBound, upperBound); currentOffset starts at lowerBound.
    CurlEasy(const QUrl& url, qint64 lowerBound, qint64 upperBound, PKAuthTokenPtr authToken,
             CurlEasyDelegate* delegate);
    // A handle for the whole resource (both bounds 0).
    CurlEasy(const QUrl& url, PKAuthTokenPtr authToken, CurlEasyDelegate* delegate);
    ~CurlEasy() override;

    static std::shared_ptr<CurlEasy> create(const QUrl& url, qint64 lowerBound, qint64 upperBound,
                                            PKAuthTokenPtr authToken, CurlEasyDelegate* delegate);
    static std::shared_ptr<CurlEasy> create(const QUrl& url, PKAuthTokenPtr authToken,
                                            CurlEasyDelegate* delegate);
    // A handle rebuilt from a progress file: no delegate, token, referer, time limit or header
    // forwarding; the owner sets them again.
    static std::shared_ptr<CurlEasy> decoded(const QUrl& url, qint64 lowerBound, qint64 upperBound,
                                             qint64 currentOffset);

    // Prepares the handle for the driver and adds it to the multi handle (unless nothing is left).
    // Waits for the main thread once, for the shared cookie source's cookies (when one is set).
    void multiBeganWithStack(CURLM* multi);
    // Records the end of a driven transfer and removes the handle from the multi handle.
    void multiFinishedWithStack(CURLM* multi, CURLcode result);
    // A transfer whose delegate holds its answer (CurlEasyDelegate::holdsAnswer) is paused at the
    // first byte of its body, that block kept by libcurl and the connection open; whoever drives
    // it stops there. A driver goes on with it through continueHeldAnswer, in the same multi
    // handle: the transfer then runs as a range of its new delegate from its current offset to
    // its upper bound (setHeldAnswerEnd), as an answer to a request for the whole file.
    bool isHoldingAnswer() const { return answerHeld_.load(std::memory_order_acquire); }
    void setHeldAnswerEnd(qint64 upperBound);
    void continueHeldAnswer(CURLM* multi);

    void requestPause();
    void requestResume();
    void requestStop();

    int currentState() const { return state_.load(std::memory_order_acquire); }
    CURL* curlHandle() const { return curl_; }
    QUrl URL() const { return url_; }
    // Whether the handle's own address is http or https.
    bool isHTTPX() const;
    qint64 lowerBound() const { return lowerBound_; }
    qint64 upperBound() const { return upperBound_.load(std::memory_order_acquire); }
    qint64 currentOffset() const { return currentOffset_.load(std::memory_order_acquire); }
    int errorCode() const { return errorCode_.load(std::memory_order_acquire); }

    qint64 hardTimeout() const { return hardTimeout_; }
    void setHardTimeout(qint64 milliseconds) { hardTimeout_ = milliseconds; }
    bool forwardHeaders() const { return forwardHeaders_; }
    void setForwardHeaders(bool forward) { forwardHeaders_ = forward; }
    // Received blocks are gathered into one write per receive (the default), or handed to the
    // delegate one by one as libcurl delivers them, with libcurl's own small receive buffer.
    bool gathersBlocks() const { return gathersBlocks_; }
    void setGathersBlocks(bool gathers) { gathersBlocks_ = gathers; }
    // A handle whose answer may be held for a download to go on with reads with the transfer's
    // large receive buffer from the start (libcurl sizes it once per transfer).
    void setMayHoldAnswer(bool may) { mayHoldAnswer_ = may; }
    // The most this connection receives a second (0: no limit); the driver sets it on the transfer
    // thread, before the transfer and whenever its share changes. The write callback paces the
    // transfer itself: a block that comes before its time pauses the transfer, and the driver
    // lets it go on when the time has come (releaseIfDue). libcurl's own limit is not used: it
    // reads up to a hundred buffers before it looks at the limit again and forgets what it was
    // ahead every three seconds, which lets a slow share run tens of percent over.
    qint64 receiveLimit() const { return pacer_.rate(); }
    void setReceiveLimit(qint64 bytesPerSecond);
    // A transfer held by its limit goes on when its time has come; answers how long until then
    // for one still held, none for one not held.
    std::optional<std::chrono::microseconds> releaseIfDue(ReceivePacer::Clock::time_point now);
    // The receive buffer of a transfer limited to bytesPerSecond (0: none) whose blocks are
    // gathered or not: at most the pacer's bucket, so that one block never takes much more
    // than the bucket allows.
    static long receiveBufferSizeFor(qint64 bytesPerSecond, bool gathersBlocks);
    // The lock that tells the handles of one download on several transfer threads that one of
    // them is writing, set by the driver before a transfer (none: the handle writes at once). A
    // handle whose block is due while another writes goes on receiving into a buffer of two
    // receives instead, and writes anyway only when that is full: concurrent writers of one file
    // spin in the file system's per-file lock, which cost more CPU than the writes themselves.
    // (Waiting for this lock instead cost more time than the spinning saved.)
    void setWriteLock(std::shared_ptr<std::mutex> lock) { writeLock_ = std::move(lock); }
    QUrl referer() const;
    void setReferer(const QUrl& referer);
    CurlEasyDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(CurlEasyDelegate* delegate) { delegate_.store(delegate); }
    PKAuthTokenPtr authToken() const;
    void setAuthToken(PKAuthTokenPtr token);
    // The size the probe found; a range answer that names another total is refused. 0: unknown.
    qint64 expectedTotal() const { return expectedTotal_; }
    void setExpectedTotal(qint64 total) { expectedTotal_ = total; }
    // The strong ETag or Last-Modified date of the probed file, sent in If-Range with every
    // ranged request, so that a changed file answers with its whole body instead of a range.
    QByteArray validator() const;
    void setValidator(const QByteArray& validator);
    // The server answered this range with its whole file: the download has to become one range.
    bool answerIgnoredRange() const { return ignoredRange_.load(std::memory_order_acquire); }
    // DNS answers and TLS sessions shared with the download's other connections; none unless set.
    // Takes effect at the next start.
    CurlSharePtr share() const;
    void setShare(CurlSharePtr share);

    qint64 totalBytesDownloaded() const { return currentOffset() - lowerBound_; }
    qint64 chunkLength() const { return upperBound() - lowerBound_; }
    qint64 bytesLeft() const { return upperBound() - currentOffset(); }
    // The end of what this handle has taken from its answers so far, written or still gathered:
    // a split may only cut above it.
    qint64 claimedOffset() const;
    // Hands the part of the range from point on to another handle: the range ends at point from
    // now on, and a transfer that reaches it ends there as if its answer had ended (one left with
    // nothing to fetch ends at once). Refused (false) when point is below what the handle has
    // already taken, or not below its end.
    bool giveUpRangeFrom(qint64 point);
    // Whether the last transfer ended at a point a split lowered its range's end to, short of the
    // end of what its request asked for (so that libcurl closed its connection).
    bool endedAtCut() const;
    // The bytes per second of the handle's current (or last) transfer; -1 while too young to tell.
    double bytesPerSecond() const;
    // How long the current transfer has been running (milliseconds; 0 when none runs).
    qint64 runningMilliseconds() const;
    // Which of its download's connections took this range, and when: a connection whose range
    // ends takes a waiting one or one split off another, and the range it took last has the
    // highest turn of its ranges. connection is -1 for a range no connection has taken.
    struct Carrier {
        int connection = -1;
        quint64 turn = 0;
    };
    Carrier carrier() const;
    // The range is taken by the given connection (0 for the first), in a turn later than every
    // turn taken before in this process.
    void setCarrier(int connection);
    bool isIndeterminate() const { return chunkLength() == 0; }
    double percentCompleted() const;
    QUrl effectiveURL() const;
    qint64 contentLength() const;
    long httpCode() const;
    // The last answer's strong ETag, else its Last-Modified date; empty for neither (or a weak
    // ETag, which If-Range may not carry).
    QByteArray answerValidator() const;

    Error error() const;
    Error httpError() const;

    // libcurl's global set-up runs once per process before the first handle. Front ends call
    // globalInit() on the main thread at launch, so that the set-up (and the TLS library's own)
    // does not happen on whichever worker thread makes the first handle; cleanup() at exit.
    static void globalInit();
    static void cleanup();
    // Where SFTP host keys are checked; ~/.ssh/known_hosts unless set (tests use their own).
    static void setKnownHostsFile(const QString& path);
    static QString knownHostsFile();
    // A certificate authority bundle to verify servers with instead of the system's; empty for
    // the one the environment names (CURL_CA_BUNDLE, SSL_CERT_FILE, SSL_CERT_DIR) or the system's.
    static void setCertificateAuthorityFile(const QString& path);
    static QString certificateAuthorityFile();
    // Whether logins missing from the address are looked up in ~/.netrc (off unless set).
    static void setUsesNetrc(bool uses);
    static bool usesNetrc();

    // The one the user-visible errors name when an SFTP host key was refused.
    static QString hostKeyRefusalText(const QUrl& url, bool keyChanged);

signals:
    void currentStateChanged(int state);
    void totalBytesDownloadedChanged();

public:
    // Re-announces the byte count; the owning download calls it at its bounded rate.
    void announceProgress();

private:
    static size_t writeCallback(char* buffer, size_t size, size_t count, void* userData);
    static size_t headerCallback(char* buffer, size_t size, size_t count, void* userData);
    static int progressCallback(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int debugCallback(CURL*, curl_infotype type, char* text, size_t length, void* userData);
    static int keyCallback(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* userData);

    // Sets every option of the next request; cookieLines are the shared jar's for this address.
    void setOptions(const QList<QByteArray>& cookieLines);
    // The bookkeeping of a transfer that begins now, from the current offset to the upper bound.
    void resetTransferState();
    bool holdsAnswerHere();
    // The shared cookie source's lines for this address (CookieHelper), read on the main thread
    // (which owns the jar behind it) while the calling thread waits; none without a source.
    QList<QByteArray> cookieLinesFromMainThread() const;

    size_t receive(const char* buffer, size_t length);
    bool acceptAnswer();
    bool acceptPartialAnswer();
    bool answerIsOtherFile() const;
    QByteArray answerHeader(const char* name) const;
    void refuseAnswer(const Error& refusal);
    size_t receiveWholeBody(const char* buffer, size_t length);
    size_t receiveUpToLimit(const char* buffer, size_t length);
    bool keep(const char* data, qint64 length, qint64 location);
    // Writes the gathered blocks; while another handle holds the write lock, only when forced
    // (otherwise they stay gathered).
    bool flushPending(bool forced = true);
    bool deliver(const char* data, qint64 length, qint64 location);
    CURLcode finishWrites(CURLcode result);
    qint64 receivedOffset() const;
    void receiveHeaderLine(const char* buffer, size_t length);
    int carryOutRequests();
    bool nothingLeftToFetch() const { return upperBound() != 0 && bytesLeft() <= 0; }
    qint64 claim(qint64 length, qint64 location);
    bool rangeGivenAway() const;
    bool answerIsHttpError() const;
    // The one door of every state change: refuses a transition that makes no sense (a request to
    // a handle that has ended, a stop overtaken by a pause) and logs the others as "from -> to".
    bool moveToState(int state);
    static bool isAllowedTransition(int from, int to);
    void beginRunning();
    void recordResult(CURLcode result);
    QString detailAfter(const QString& description) const;

    CURL* curl_;
    QUrl url_;
    qint64 lowerBound_;
    // Lowered only by giveUpRangeFrom, under boundMutex_, which also guards claimedEnd_: a block is
    // claimed (clipped to the bound) before it is kept, so no split can cut below a claimed byte.
    std::atomic<qint64> upperBound_;
    mutable std::mutex boundMutex_;
    qint64 claimedEnd_;
    CURLM* runningIn_ = nullptr; // the driver's multi handle while the transfer runs (boundMutex_)
    // The current transfer's start (steady milliseconds) and offset, and its end (0 while it runs).
    std::atomic<qint64> transferStart_{0};
    std::atomic<qint64> transferStartOffset_{0};
    std::atomic<qint64> transferEnd_{0};
    std::atomic<qint64> currentOffset_;
    std::atomic<quint64> carrier_{0}; // the turn above the low 16 bits, the connection + 1 in them
    std::atomic<int> errorCode_{CURLE_FAILED_INIT};
    // libcurl's own words on the last failure, written by the transfer thread while it runs;
    // errorDetail_ keeps them once the result is recorded (under fieldsMutex_).
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    QString errorDetail_;
    std::atomic<int> state_{CE_IDLE};
    std::mutex stateMutex_;
    std::atomic<CurlEasyDelegate*> delegate_;
    qint64 hardTimeout_ = 0;
    bool forwardHeaders_ = false;
    bool gathersBlocks_ = true;
    bool mayHoldAnswer_ = false;
    std::atomic<bool> answerHeld_{false};
    ReceivePacer pacer_; // the transfer thread's, as held_
    bool held_ = false;  // paused by the write callback until the pacer allows more
    const bool httpx_;   // the handle's own URL is http or https
    std::atomic<int> hostKeyMatch_{-1};
    qint64 expectedTotal_ = 0;
    bool rangeRequested_ = false; // the transfer thread's, as the fields below up to pending_
    qint64 requestedUpper_ = 0;   // the end of the range the request asked for
    qint64 bodyPosition_ = 0;
    bool answerChecked_ = false;
    bool takesWholeBody_ = false; // a 200 to a request for the whole file's range
    qint64 answerLimit_ = 0;      // the end of what this answer may write; 0: no end
    bool reachedLimit_ = false;
    std::atomic<bool> ignoredRange_{false};
    // Received blocks not yet in the data file, written at once when the buffer is full or at the
    // next progress callback; the transfer thread's. currentOffset_ counts only written bytes.
    std::vector<char> pending_;
    qint64 pendingOffset_ = 0;
    bool writeFailed_ = false;              // the transfer thread's
    std::shared_ptr<std::mutex> writeLock_; // the transfer thread's
    mutable std::mutex fieldsMutex_;
    QUrl referer_;
    PKAuthTokenPtr authToken_;
    QByteArray validator_;
    curl_slist* requestHeaders_ = nullptr;
    CurlSharePtr share_;
    Error refusal_; // why the last answer was refused before a byte of it was written
};

using CurlEasyPtr = std::shared_ptr<CurlEasy>;

} // namespace plovik
