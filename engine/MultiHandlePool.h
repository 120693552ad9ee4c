#pragma once

#include <curl/curl.h>
#include <mutex>
#include <vector>

namespace plovik {

// Multi handles whose transfers ended with a whole HTTP answer, kept for the next probe or
// transfer: a connection the server keeps open stays in its handle's cache, so that the next file
// from that server is asked for over it instead of over a new connection (no new handshake, and no
// slow start of a fresh connection). The latest kept is taken first; beyond `most` a handle given
// back is cleaned up, with its connections.
class MultiHandlePool {
public:
    static constexpr std::size_t most = 8;

    // The process's pool; never destroyed, as transfers may still end while the process exits.
    static MultiHandlePool& shared();

    MultiHandlePool() = default;
    MultiHandlePool(const MultiHandlePool&) = delete;
    MultiHandlePool& operator=(const MultiHandlePool&) = delete;
    ~MultiHandlePool();

    // A kept handle, or a new one; the caller owns it until it gives it back or cleans it up.
    CURLM* take();
    // A handle with no transfer left in it.
    void giveBack(CURLM* multi);
    // Cleans up every kept handle, closing their connections.
    void closeAll();
    std::size_t keptCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<CURLM*> kept_;
};

} // namespace plovik
