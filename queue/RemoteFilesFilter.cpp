/*
 * Holds one optional predicate and runs it over a given list. A new predicate is announced only
 * after it is stored, so listeners that filter again already use it.
 */
#include "queue/RemoteFilesFilter.h"

namespace plovik {

void RemoteFilesFilter::setPredicate(Predicate predicate) {
    predicate_ = std::move(predicate);
    emit predicateChanged();
}

std::vector<RemoteFilePtr> RemoteFilesFilter::apply(const std::vector<RemoteFilePtr>& content) const {
    if (!predicate_)
        return content;
    std::vector<RemoteFilePtr> accepted;
    for (const RemoteFilePtr& file : content) {
        if (predicate_(*file))
            accepted.push_back(file);
    }
    return accepted;
}

} // namespace plovik
