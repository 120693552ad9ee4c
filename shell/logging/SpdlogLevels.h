/*
 * Translates between the log's own levels and spdlog's, one function for each direction, so that a
 * warning becomes warn on its way into spdlog and 2 on its way to the formatter.
 */
#pragma once

#include "common/Log.h"

#include <spdlog/common.h>

namespace plovik {

inline spdlog::level::level_enum spdlogLevel(log::Level level) {
    switch (level) {
    case log::Level::Error:
        return spdlog::level::err;
    case log::Level::Warning:
        return spdlog::level::warn;
    case log::Level::Info:
        return spdlog::level::info;
    case log::Level::Debug:
        return spdlog::level::debug;
    case log::Level::Verbose:
        // Falls out to the trace return below, which also gives the function a result for a value
        // outside the enumeration.
        break;
    }
    return spdlog::level::trace;
}

// The level's value in the log's own numbering (1, 2, 4, 8, 16); 0 for levels Plovik never logs at.
inline int logLevelValue(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::err:
        return 1;
    case spdlog::level::warn:
        return 2;
    case spdlog::level::info:
        return 4;
    case spdlog::level::debug:
        return 8;
    case spdlog::level::trace:
        return 16;
    default:
        return 0;
    }
}

} // namespace plovik
