/*
 * Decides when a failing download is worth no further attempt. Each pass of observe() folds new
 * failures into a record per identity and adds those past mending to givenUp_, which willRetry()
 * and isSettled() then consult. willRetry() repeats the count without storing it, so it gives the
 * answer observe() would reach even when it is asked first.
 */
#include "cli/FailurePolicy.h"

#include "common/ErrorDomains.h"
#include "queue/RetryRule.h"

#include <curl/curl.h>

namespace plovik {

bool FailurePolicy::isRefusedLogin(const Error& error) {
    return error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication) ||
           error.is(ErrorDomain::curlEasy(), CURLE_LOGIN_DENIED) || error.is(ErrorDomain::curlHttp(), 401) ||
           error.is(ErrorDomain::curlHttp(), 403);
}

bool FailurePolicy::isPermanent(const Error& error) {
    // canMend can rule out a retry in any domain; the lists below only add to it, so HTTP 500, for
    // one, stays worth retrying if canMend allows it.
    if (isRefusedLogin(error) || !RetryRule::canMend(error))
        return true;
    if (error.domain() == ErrorDomain::curlHttp())
        return error.code() == 404 || error.code() == 410;
    if (error.domain() == ErrorDomain::remoteFile())
        return error.code() == RemoteFileErrorCode::HTMLPage ||
               error.code() == RemoteFileErrorCode::FinalFileExists;
    if (error.domain() == ErrorDomain::curlEasy()) {
        switch (error.code()) {
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return true;
        default:
            return false;
        }
    }
    return false;
}

// The failures in a row the download counts with its current failure.
int FailurePolicy::failuresCounting(const RemoteFile& file) const {
    const auto found = records_.constFind(file.identity());
    if (found == records_.constEnd())
        return 1;
    if (found->lastFailed.lock().get() == &file)
        return found->failures;
    // A fresh attempt: with 2 failures stored at 500 bytes, failing at 800 gives 1, while failing
    // at 500 or less gives 3.
    const qint64 bytes = file.totalBytesDownloaded();
    return bytes > found->bytesAtLastFailure && found->bytesAtLastFailure >= 0 ? 1 : found->failures + 1;
}

QStringList FailurePolicy::observe(const std::vector<RemoteFilePtr>& files) {
    QStringList newlyGivenUp;
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() != RF_FAILED)
            continue;
        const QString identity = file->identity();
        if (records_.value(identity).lastFailed.lock() == file)
            continue; // this failure was counted already
        // Counted before the record below is overwritten, since the count compares with the bytes
        // of the previous failure.
        const int failures = failuresCounting(*file);
        Record& record = records_[identity];
        record.failures = failures;
        record.bytesAtLastFailure = file->totalBytesDownloaded();
        record.lastFailed = file;
        // With retries_ at 2 the third failure in a row gives up; a final error does so at the
        // first.
        if ((failures > retries_ || isFinal(file->error())) && !givenUp_.contains(identity)) {
            givenUp_.insert(identity);
            newlyGivenUp.append(identity);
        }
    }
    return newlyGivenUp;
}

bool FailurePolicy::willRetry(const RemoteFile& file) const {
    if (givenUp_.contains(file.identity()) || isFinal(file.error()))
        return false;
    return failuresCounting(file) <= retries_;
}

bool FailurePolicy::isSettled(const std::vector<RemoteFilePtr>& files) const {
    // An empty list is settled; a paused or stopped download is not, unless it was given up.
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() != RF_SUCCEEDED && !givenUp_.contains(file->identity()))
            return false;
    }
    return true;
}

} // namespace plovik
