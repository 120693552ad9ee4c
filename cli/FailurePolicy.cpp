#include "cli/FailurePolicy.h"

namespace plovik {

QStringList FailurePolicy::observe(const std::vector<RemoteFilePtr>& files) {
    QStringList newlyGivenUp;
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() != RF_FAILED)
            continue;
        const QString identity = file->identity();
        Record& record = records_[identity];
        if (record.lastFailed.lock() == file)
            continue; // this failure was counted already
        const qint64 bytes = file->totalBytesDownloaded();
        record.failures =
            bytes > record.bytesAtLastFailure && record.bytesAtLastFailure >= 0 ? 1 : record.failures + 1;
        record.bytesAtLastFailure = bytes;
        record.lastFailed = file;
        if (record.failures > retries_ && !givenUp_.contains(identity)) {
            givenUp_.insert(identity);
            newlyGivenUp.append(identity);
        }
    }
    return newlyGivenUp;
}

bool FailurePolicy::isSettled(const std::vector<RemoteFilePtr>& files) const {
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() != RF_SUCCEEDED && !givenUp_.contains(file->identity()))
            return false;
    }
    return true;
}

} // namespace plovik
