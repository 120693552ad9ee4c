#include "engine/CurlMulti.h"

#include "engine/MultiHandlePool.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <thread>

namespace plovik {

CurlMulti::CurlMulti(std::vector<CurlEasyPtr> easyHandles, std::shared_ptr<ConnectionRateShare> rateShare,
                     WorkSource moreWork, std::shared_ptr<std::mutex> writeLock, TakenAnswer held)
    : multi_(held ? held.multi : MultiHandlePool::shared().take()),
      held_(held ? std::move(held.handle) : nullptr), easyHandles_(std::move(easyHandles)),
      rateShare_(std::move(rateShare)), moreWork_(std::move(moreWork)), writeLock_(std::move(writeLock)) {
    // Each running range has a connection of its own, also over HTTP/2: streams multiplexed over
    // one connection moved 1 GiB on loopback at half the rate of as many connections (one core and
    // one server worker carry them all), and one connection per transfer thread at two thirds.
    // An idle connection is still taken again, so a range that follows another (a split) is a
    // new stream on the connection its predecessor freed, and over HTTP/1.1 its next request.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
}

CurlMulti::~CurlMulti() {
    for (const CurlEasyPtr& handle : easyHandles_)
        handle->setWriteLock(nullptr);
    // A held answer none of the handles went on with ends with its connection.
    if (held_)
        curl_multi_remove_handle(multi_, held_->curlHandle());
    if (leavesReusableConnection())
        MultiHandlePool::shared().giveBack(multi_);
    else
        curl_multi_cleanup(multi_);
}

// One HTTP answer that came whole: its connection, if the server keeps it open, may serve the
// next request. A driver that carried several answers (a split, more work) closes its own.
bool CurlMulti::leavesReusableConnection() const {
    if (held_ || easyHandles_.size() != 1)
        return false;
    const CurlEasy& only = *easyHandles_.front();
    return only.isHTTPX() && only.currentState() == CE_COMPLETE && !only.error();
}

void CurlMulti::begin(const CurlEasyPtr& handle) {
    handle->setWriteLock(writeLock_);
    if (handle == held_) {
        held_.reset();
        handle->continueHeldAnswer(multi_);
        return;
    }
    handle->multiBeganWithStack(multi_);
}

std::chrono::milliseconds CurlMulti::waitFor(long libraryTimeout) {
    if (libraryTimeout >= 0 && libraryTimeout < 2000)
        return std::chrono::milliseconds(libraryTimeout);
    return std::chrono::seconds(1);
}

bool CurlMulti::allHandlesPaused() const {
    for (const CurlEasyPtr& handle : easyHandles_)
        if (handle->currentState() != CE_PAUSED)
            return false;
    return true;
}

// Applied on the driving thread only, between the library's calls, when the share has changed.
void CurlMulti::applyRateLimit(const ConnectionRateShare::Part& part) {
    const qint64 limit = part.perConnection();
    if (limit == appliedLimit_)
        return;
    for (const CurlEasyPtr& handle : easyHandles_)
        handle->setReceiveLimit(limit);
    appliedLimit_ = limit;
}

std::optional<std::chrono::milliseconds> CurlMulti::releaseHeldTransfers() {
    std::optional<std::chrono::milliseconds> next;
    const auto now = ReceivePacer::Clock::now();
    for (const CurlEasyPtr& handle : easyHandles_) {
        const std::optional<std::chrono::microseconds> wait = handle->releaseIfDue(now);
        if (!wait)
            continue;
        const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(*wait);
        next = next ? std::min(*next, rounded) : rounded;
    }
    return next;
}

void CurlMulti::downloadAndBlock() {
    // The share is known before the transfers begin, since it sizes their receive buffers.
    int running = 0;
    for (const CurlEasyPtr& handle : easyHandles_)
        if (handle->isIndeterminate() || handle->bytesLeft() > 0)
            ++running;
    ConnectionRateShare::Part part(*rateShare_);
    part.setRunning(running);
    applyRateLimit(part);
    for (const CurlEasyPtr& handle : easyHandles_)
        begin(handle);
    perform(running);
    for (;;) {
        if (collectFinishedTransfers()) {
            perform(running);
            part.setRunning(running);
            applyRateLimit(part);
            continue;
        }
        if (running == 0)
            break;
        watchWhenDue();
        const std::optional<std::chrono::milliseconds> due = releaseHeldTransfers();
        long libraryTimeout = -1;
        curl_multi_timeout(multi_, &libraryTimeout);
        auto wait = due ? std::min(*due, waitFor(libraryTimeout)) : waitFor(libraryTimeout);
        if (watch_)
            wait = std::min<std::chrono::milliseconds>(wait, watchInterval);
        if (allHandlesPaused())
            std::this_thread::sleep_for(std::chrono::seconds(1));
        // curl_multi_poll has no descriptor limit (select stops at 1024) and waits the whole
        // time when there is nothing to wait on.
        if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK)
            continue;
        perform(running);
        part.setRunning(running);
        applyRateLimit(part);
    }
}

void CurlMulti::perform(int& running) {
    curl_multi_perform(multi_, &running);
    acknowledgeReceived();
}

// The kernel delays the acknowledgement of what a request-and-answer connection receives by up to
// 40 ms, hoping to send it along with the next request. A server whose send buffer is full of
// unacknowledged data waits all that time: on loopback, transfers of a few milliseconds took 45.
// Asked for after each call of the library, the acknowledgement of what it read goes out at once.
// The option is no lasting mode (the kernel goes back to delaying), hence every time. A socket at
// or past FD_SETSIZE is not listed and keeps the delay.
void CurlMulti::acknowledgeReceived() {
    fd_set reading;
    fd_set writing;
    fd_set failing;
    FD_ZERO(&reading);
    FD_ZERO(&writing);
    FD_ZERO(&failing);
    int highest = -1;
    if (curl_multi_fdset(multi_, &reading, &writing, &failing, &highest) != CURLM_OK)
        return;
    const int on = 1;
    for (int socket = 0; socket <= highest; ++socket)
        if (FD_ISSET(socket, &reading))
            // Only TCP sockets take it; for any other it changes nothing.
            ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
}

void CurlMulti::watchWhenDue() {
    if (!watch_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - watched_ < watchInterval)
        return;
    watched_ = now;
    watch_();
}

bool CurlMulti::collectFinishedTransfers() {
    bool added = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* handle = reinterpret_cast<CurlEasy*>(owner);
        if (!handle)
            continue;
        handle->multiFinishedWithStack(multi_, message->data.result);
        // A connection freed by a failure or a stop takes no new work: the attempt is ending.
        if (handle->currentState() == CE_COMPLETE && addMoreWork(*handle))
            added = true;
    }
    return added;
}

// A handle that has nothing left to fetch completes without a transfer: the connection asks again.
bool CurlMulti::addMoreWork(const CurlEasy& ended) {
    if (!moreWork_)
        return false;
    while (CurlEasyPtr next = moreWork_(ended)) {
        easyHandles_.push_back(next);
        // Its receive buffer is sized by the limit, which is set before it begins.
        if (appliedLimit_ >= 0)
            next->setReceiveLimit(appliedLimit_);
        begin(next);
        if (next->currentState() != CE_COMPLETE)
            return true;
    }
    return false;
}

} // namespace plovik
