#pragma once

#include "engine/RemoteFile.h"

#include <QString>
#include <functional>
#include <vector>

namespace plovik {

// One of the state filters above the download list: its key, its title and which downloads it
// lets through. A download still being readied is shown under "all" only.
struct PKStateFilter {
    using Predicate = std::function<bool(const RemoteFile&)>;

    QString identifier;
    QString displayName;
    Predicate predicate;

    // All, Running, Done, Pending, Failed, in that order.
    static const std::vector<PKStateFilter>& standardFilters();
    static const PKStateFilter* withIdentifier(const QString& identifier);
    // How many of files the filter lets through.
    int count(const std::vector<RemoteFilePtr>& files) const;
};

} // namespace plovik
