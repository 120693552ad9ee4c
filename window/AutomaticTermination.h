#pragma once

#include <QHash>
#include <QString>
#include <functional>

namespace plovik {

// Records whether the process may be ended by the system without asking, the way the desktop
// platform counts it: every disable call with a reason must be balanced by an enable call with the
// same reason, and the process is eligible only while no reason holds a disable.
class AutomaticTermination {
public:
    static AutomaticTermination& shared();

    void enable(const QString& reason);
    void disable(const QString& reason);

    // True when no reason holds a disable.
    bool isAllowed() const;
    int disableCount(const QString& reason) const { return disables_.value(reason); }
    int enableCalls() const { return enableCalls_; }
    int disableCalls() const { return disableCalls_; }

    // Told after every enable or disable call, with isAllowed(): the desktop program may then end
    // itself, as the system would.
    void setOnChange(std::function<void(bool allowed)> onChange) { onChange_ = std::move(onChange); }

private:
    std::function<void(bool)> onChange_;
    QHash<QString, int> disables_;
    int enableCalls_ = 0;
    int disableCalls_ = 0;
};

} // namespace plovik
