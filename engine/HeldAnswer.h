#pragma once

#include "engine/CurlEasy.h"

#include <chrono>
#include <cstddef>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace plovik {

// A held answer handed to a transfer driver: the multi handle with the paused transfer of handle
// in it. The driver that receives it drives and cleans up the multi handle.
struct TakenAnswer {
    CURLM* multi = nullptr;
    CurlEasyPtr handle;
    explicit operator bool() const { return multi != nullptr; }
};

// The probe's answer to its request for the whole file, held at the first byte of its body with
// its connection open, so that the download's first range goes on with it: a file then costs one
// connection and one request. An answer not taken within `lifetime` is closed, as is one dropped
// before, so that a download that starts late keeps no server connection waiting; at most `most`
// answers are held in the process at once (a probe beyond them ends its answer as before).
class HeldAnswer {
public:
    static constexpr std::chrono::milliseconds lifetime{3000};
    static constexpr std::size_t most = 8;

    // Holds the paused transfer of handle in multi (its own multi handle, which the held answer
    // then owns); null when `most` are held already, and the transfer is ended and the multi
    // handle cleaned up.
    static std::shared_ptr<HeldAnswer> hold(CURLM* multi, CurlEasyPtr handle);
    ~HeldAnswer();

    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    const CurlEasyPtr& handle() const { return handle_; }
    // The answer for a driver to go on with; empty once it has been closed.
    TakenAnswer take();
    // Ends the transfer and its connection (nothing once taken or closed).
    void close();
    bool expiredAt(std::chrono::steady_clock::time_point now) const { return now >= deadline_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    bool isOpen() const;
    // How many held answers are open in the process.
    static std::size_t openCount();

private:
    HeldAnswer(CURLM* multi, CurlEasyPtr handle);

    mutable std::mutex mutex_;
    CURLM* multi_; // null once taken or closed
    CurlEasyPtr handle_;
    const std::chrono::steady_clock::time_point deadline_;
};

} // namespace plovik
