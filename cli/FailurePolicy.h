#pragma once

#include "engine/RemoteFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace plovik {

// When a terminal run stops waiting for a download: once it has failed more than the allowed
// number of times in a row. A retry that got further than the attempt before starts the count
// again. Downloads are known by identity, since every retry is a fresh record.
class FailurePolicy {
public:
    explicit FailurePolicy(int retries) : retries_(retries) {}

    // Looks at the downloads once; new failures are counted. Answers the identities given up now.
    QStringList observe(const std::vector<RemoteFilePtr>& files);
    void giveUp(const QString& identity) { givenUp_.insert(identity); }
    bool hasGivenUp(const QString& identity) const { return givenUp_.contains(identity); }
    int failuresInARow(const QString& identity) const { return records_.value(identity).failures; }

    // Every download has succeeded or was given up.
    bool isSettled(const std::vector<RemoteFilePtr>& files) const;

private:
    struct Record {
        std::weak_ptr<RemoteFile> lastFailed;
        qint64 bytesAtLastFailure = -1;
        int failures = 0;
    };

    int retries_;
    QHash<QString, Record> records_;
    QSet<QString> givenUp_;
};

} // namespace plovik
