#pragma once

#include "engine/ConnectionRateShare.h"
#include "engine/CurlEasy.h"
#include "engine/HeldAnswer.h"

#include <chrono>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plovik {

// Runs transfer handles of one download attempt over one libcurl multi handle on the calling
// thread and returns when every transfer has ended. Pause, resume and stop live in the handles'
// states; the driver keeps calling the library at least once a second and slows down while every
// handle is paused. Each running connection receives at most its share of the rate limits
// (rateShare, the download's, which several drivers may share), recomputed whenever the count of
// running ones changes. Whenever a transfer ends, the driver asks for work for the connection it
// freed (a handle waiting for one, or part of another range) and runs what it gets.
class CurlMulti {
public:
    // Answers the next handle for the connection that `ended` freed, or null for none.
    using WorkSource = std::function<CurlEasyPtr(const CurlEasy& ended)>;
    // Called on the driver's thread about every watchInterval while transfers run: often enough
    // to see a range fall silent at the end of a download well before a paced server's next burst.
    using Watch = std::function<void()>;
    static constexpr std::chrono::milliseconds watchInterval{50};

    // writeLock: the lock the download's handles write under when several drivers run them
    // (CurlEasy::setWriteLock); none for a lone driver.
    // held: a probe's answer that one of easyHandles goes on with; the driver then runs over its
    // multi handle (and cleans it up) instead of one of its own.
    explicit CurlMulti(
        std::vector<CurlEasyPtr> easyHandles,
        std::shared_ptr<ConnectionRateShare> rateShare = std::make_shared<ConnectionRateShare>(),
        WorkSource moreWork = {}, std::shared_ptr<std::mutex> writeLock = nullptr, TakenAnswer held = {});
    ~CurlMulti();

    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    void downloadAndBlock();
    bool allHandlesPaused() const;
    void setWatch(Watch watch) { watch_ = std::move(watch); }

    const std::vector<CurlEasyPtr>& easyHandles() const { return easyHandles_; }
    CURLM* multiHandle() const { return multi_; }

    // How long one pass waits on the sockets for a library time-out (milliseconds, -1 for none):
    // the time-out itself below 2000 ms, else one second.
    static std::chrono::milliseconds waitFor(long libraryTimeout);

private:
    bool leavesReusableConnection() const;
    // Records the transfers that ended; answers whether handles were added for their connections.
    bool collectFinishedTransfers();
    bool addMoreWork(const CurlEasy& ended);
    void begin(const CurlEasyPtr& handle);
    void watchWhenDue();
    // One call of the library over every transfer; running: how many still run.
    void perform(int& running);
    // Has the kernel acknowledge at once what the transfers' connections have received.
    void acknowledgeReceived();
    void applyRateLimit(const ConnectionRateShare::Part& part);
    // Lets held transfers go on when their time has come; answers how long until the next one
    // is due (none when none is held).
    std::optional<std::chrono::milliseconds> releaseHeldTransfers();

    CURLM* multi_;
    CurlEasyPtr held_; // the handle whose held answer is in multi_, until it goes on with it
    std::vector<CurlEasyPtr> easyHandles_;
    std::shared_ptr<ConnectionRateShare> rateShare_;
    qint64 appliedLimit_ = -1; // the receive limit last set on the handles
    WorkSource moreWork_;
    std::shared_ptr<std::mutex> writeLock_;
    Watch watch_;
    std::chrono::steady_clock::time_point watched_{};
};

} // namespace plovik
