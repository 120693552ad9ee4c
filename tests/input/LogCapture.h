#pragma once

#include <string>
#include <vector>

namespace plovik::test {

// Collects the warnings logged while it lives (one at a time per process).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> warnings() const;
};

} // namespace plovik::test
