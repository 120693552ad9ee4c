/*
 * Defines a fixed table of filters, each pairing a key and title with a test of a download's
 * current state. Lookup by key and counting both work from that table's entries, and since the
 * state is read at each test, a count is valid only for the moment it is made.
 */
#include "window/PKStateFilter.h"

#include "common/States.h"

#include <algorithm>
#include <initializer_list>

namespace plovik {

namespace {

PKStateFilter::Predicate inStates(std::initializer_list<int> states) {
    // Copied into a vector because the list's own storage ends with the calling expression, while
    // the returned predicate lives on.
    const std::vector<int> wanted(states);
    return [wanted](const RemoteFile& file) {
        return std::find(wanted.begin(), wanted.end(), file.currentState()) != wanted.end();
    };
}

} // namespace

const std::vector<PKStateFilter>& PKStateFilter::standardFilters() {
    // Built once and kept until the program ends, so pointers from withIdentifier stay valid.
    static const std::vector<PKStateFilter> filters{
        {QStringLiteral("all"), QStringLiteral("All"), [](const RemoteFile&) { return true; }},
        {QStringLiteral("running"), QStringLiteral("Running"), inStates({RF_RUNNING})},
        {QStringLiteral("done"), QStringLiteral("Done"), inStates({RF_SUCCEEDED, RF_STOPPED})},
        {QStringLiteral("pending"), QStringLiteral("Pending"), inStates({RF_READY, RF_INIT, RF_PAUSED})},
        {QStringLiteral("failed"), QStringLiteral("Failed"), inStates({RF_FAILED})},
    };
    return filters;
}

const PKStateFilter* PKStateFilter::withIdentifier(const QString& identifier) {
    for (const PKStateFilter& filter : standardFilters()) {
        if (filter.identifier == identifier)
            return &filter;
    }
    // An unknown key gives null, which callers must check.
    return nullptr;
}

int PKStateFilter::count(const std::vector<RemoteFilePtr>& files) const {
    return static_cast<int>(std::count_if(files.begin(), files.end(),
                                          [this](const RemoteFilePtr& file) { return predicate(*file); }));
}

} // namespace plovik
