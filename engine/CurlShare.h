#pragma once

#include <array>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace plovik {

// What the connections of one download share: DNS answers and TLS sessions, so that after the
// probe's handshake every range resumes its session instead of making a full one. Safe to use
// from several transfer threads at once: libcurl takes one lock per kind of shared data.
// Connections themselves are not shared (libcurl's shared connection cache is not safe across
// threads that run at the same time).
class CurlShare {
public:
    CurlShare();
    ~CurlShare();

    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* userData);
    static void unlock(CURL*, curl_lock_data data, void* userData);
    std::mutex& mutexFor(curl_lock_data data);

    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

using CurlSharePtr = std::shared_ptr<CurlShare>;

} // namespace plovik
