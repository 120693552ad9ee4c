#pragma once

#include <curl/curl.h>
#include <mutex>
#include <vector>

namespace plovik {

// The multi handles of probes that ended with a whole answer, kept for the next probe: a
// connection the server keeps open stays in its handle's cache, so that the next file from that
// server is asked for over it instead of over a new connection. The latest kept is taken first;
// beyond `most` a handle given back is cleaned up, with its connections.
class ProbeMultiPool {
public:
    static constexpr std::size_t most = 8;

    // The process's pool; never destroyed, as probes may still end while the process exits.
    static ProbeMultiPool& shared();

    ProbeMultiPool() = default;
    ProbeMultiPool(const ProbeMultiPool&) = delete;
    ProbeMultiPool& operator=(const ProbeMultiPool&) = delete;
    ~ProbeMultiPool();

    // A kept handle, or a new one; the caller owns it until it gives it back or cleans it up.
    CURLM* take();
    // The handle of an ended probe, with no transfer left in it.
    void giveBack(CURLM* multi);
    // Cleans up every kept handle, closing their connections.
    void closeAll();
    std::size_t keptCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<CURLM*> kept_;
};

} // namespace plovik
