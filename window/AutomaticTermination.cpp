/*
 * Keeps a signed count per reason, raised by disable and lowered by enable, and allows termination
 * while no count is above zero.
 */
#include "window/AutomaticTermination.h"

namespace plovik {

AutomaticTermination& AutomaticTermination::shared() {
    static AutomaticTermination termination;
    return termination;
}

void AutomaticTermination::enable(const QString& reason) {
    ++enableCalls_;
    // A reason not seen before starts from zero.
    disables_[reason] -= 1;
    if (onChange_)
        onChange_(isAllowed());
}

void AutomaticTermination::disable(const QString& reason) {
    ++disableCalls_;
    disables_[reason] += 1;
    if (onChange_)
        onChange_(isAllowed());
}

bool AutomaticTermination::isAllowed() const {
    for (const int count : disables_) {
        if (count > 0)
            return false;
    }
    return true;
}

} // namespace plovik
