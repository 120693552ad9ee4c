#include "engine/CurlMulti.h"

#include <thread>

namespace plovik {

CurlMulti::CurlMulti(std::vector<CurlEasyPtr> easyHandles, WorkSource moreWork)
    : multi_(curl_multi_init()), easyHandles_(std::move(easyHandles)), moreWork_(std::move(moreWork)) {}

CurlMulti::~CurlMulti() {
    curl_multi_cleanup(multi_);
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

void CurlMulti::downloadAndBlock() {
    for (const CurlEasyPtr& handle : easyHandles_)
        handle->multiBeganWithStack(multi_);
    int running = 0;
    curl_multi_perform(multi_, &running);
    for (;;) {
        if (collectFinishedTransfers()) {
            curl_multi_perform(multi_, &running);
            continue;
        }
        if (running == 0)
            break;
        long libraryTimeout = -1;
        curl_multi_timeout(multi_, &libraryTimeout);
        const auto wait = waitFor(libraryTimeout);
        if (allHandlesPaused())
            std::this_thread::sleep_for(std::chrono::seconds(1));
        // curl_multi_poll has no descriptor limit (select stops at 1024) and waits the whole
        // time when there is nothing to wait on.
        if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK)
            continue;
        curl_multi_perform(multi_, &running);
    }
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
        next->multiBeganWithStack(multi_);
        if (next->currentState() != CE_COMPLETE)
            return true;
    }
    return false;
}

} // namespace plovik
