#pragma once

#include <QDateTime>
#include <functional>

namespace plovik {

// The wall-clock time that the retry rule reads: when a record failed, and whether its retry is
// due. Tests set a clock they drive, so that the rule is checked in milliseconds, not waited for.
class Clock {
public:
    static QDateTime now();

    // Replaces the clock until the returned guard is destroyed (a test's own; not thread-safe
    // against readers running at the same time).
    class Override {
    public:
        explicit Override(std::function<QDateTime()> clock);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;
    };
};

} // namespace plovik
