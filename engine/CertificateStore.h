#pragma once

#include "engine/CertificateAuthorities.h"

#include <curl/curl.h>

namespace plovik {

// The certificate authorities TLS connections verify servers with, read once per process (per
// bundle) instead of once per connection: every connection of a download used to open and parse
// the whole bundle again. Shared by the connections of every thread; read-only once made.
class CertificateStore {
public:
    // Has handle verify with the shared store of the trusted file and folder (both empty: the
    // bundle and folder libcurl would read). False when that store cannot be read: the handle then
    // reads them itself, and reports its failure as it always did.
    static bool applyTo(CURL* handle, const CertificateAuthorities& trusted);
};

} // namespace plovik
