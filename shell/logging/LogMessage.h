#pragma once

#include <chrono>
#include <string_view>

namespace plovik {

// One message as a logger's formatter sees it.
struct LogMessage {
    int level = 0; // 1 error, 2 warning, 4 info, 8 debug, 16 verbose
    std::chrono::system_clock::time_point time;
    std::string_view text;
    std::string_view file; // the source path as the compiler gave it
    int line = 0;
};

} // namespace plovik
