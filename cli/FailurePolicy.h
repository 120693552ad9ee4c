#pragma once

#include "engine/RemoteFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace plovik {

// When a terminal run stops waiting for a download: at its first failure when another attempt
// cannot mend it (a missing file, a refused login, a web page, an untrusted certificate), else
// once it has failed more than the allowed number of times in a row. A retry that got further
// than the attempt before starts the count again. Downloads are known by identity, since every
// retry is a fresh record.
class FailurePolicy {
public:
    // canAskForCredentials: a refused login is asked about again (on a terminal) rather than final.
    explicit FailurePolicy(int retries, bool canAskForCredentials = false)
        : retries_(retries), canAskForCredentials_(canAskForCredentials) {}

    // Looks at the downloads once; new failures are counted. Answers the identities given up now.
    QStringList observe(const std::vector<RemoteFilePtr>& files);
    void giveUp(const QString& identity) { givenUp_.insert(identity); }
    bool hasGivenUp(const QString& identity) const { return givenUp_.contains(identity); }
    // Whether the failed download will be tried again; observe() need not have seen it yet.
    bool willRetry(const RemoteFile& file) const;
    int failuresInARow(const QString& identity) const { return records_.value(identity).failures; }

    // Every download has succeeded or was given up.
    bool isSettled(const std::vector<RemoteFilePtr>& files) const;

    // A failure that would be the same at every attempt, new credentials aside.
    static bool isPermanent(const Error& error);
    // A refused login: without other credentials another attempt is refused as well.
    static bool isRefusedLogin(const Error& error);

private:
    struct Record {
        std::weak_ptr<RemoteFile> lastFailed;
        qint64 bytesAtLastFailure = -1;
        int failures = 0;
    };

    int failuresCounting(const RemoteFile& file) const;
    bool isFinal(const Error& error) const {
        return isPermanent(error) && !(canAskForCredentials_ && isRefusedLogin(error));
    }

    int retries_;
    bool canAskForCredentials_;
    QHash<QString, Record> records_;
    QSet<QString> givenUp_;
};

} // namespace plovik
