/*
 * Sets up a libcurl share object for DNS answers and TLS sessions, and turns libcurl's lock
 * callbacks into operations on a mutex picked by the kind of data.
 */
#include "engine/CurlShare.h"

#include "engine/CurlEasy.h"

namespace plovik {

CurlShare::CurlShare() {
    CurlEasy::globalInit();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// Every handle that used the share is gone by now: each holds a reference until it is destroyed.
CurlShare::~CurlShare() {
    curl_share_cleanup(share_);
}

std::mutex& CurlShare::mutexFor(curl_lock_data data) {
    const auto index = static_cast<size_t>(data);
    // A kind outside the array falls back to the first mutex; lock and unlock both come through
    // here, so they meet on the same one.
    return mutexes_[index < mutexes_.size() ? index : 0];
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* userData) {
    static_cast<CurlShare*>(userData)->mutexFor(data).lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* userData) {
    static_cast<CurlShare*>(userData)->mutexFor(data).unlock();
}

} // namespace plovik
