/*
 * Sorts a failed download's error by domain, then by code, into the few that would repeat on
 * another attempt and the rest, which may be retried.
 */
#include "queue/RetryRule.h"

#include "common/ErrorDomains.h"
#include "engine/RemoteFile.h"

#include <curl/curl.h>

namespace plovik::RetryRule {

bool canMend(const Error& error) {
    if (error.domain() == ErrorDomain::remoteFile()) {
        switch (error.code()) {
        case RemoteFileErrorCode::ProgressFileMismatch:
        case RemoteFileErrorCode::ProgressFileUnreadable:
        case RemoteFileErrorCode::ChecksumMismatch:
            return false;
        // A code not named above counts as mendable, so a newly added one is retried until it is
        // listed here.
        default:
            return true;
        }
    }
    if (error.domain() == ErrorDomain::curlEasy())
        return error.code() != CURLE_UNSUPPORTED_PROTOCOL && error.code() != CURLE_URL_MALFORMAT;
    return true;
}

} // namespace plovik::RetryRule
