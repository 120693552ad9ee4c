#pragma once

#include "shell/PKNotice.h"

namespace plovik {

// Asking for a rating is switched off: the notice is registered but never shown. A click would
// remember the running build as the one last rated.
class RatePlovikNotice : public PKNotice {
public:
    bool canDisplay() const override { return false; }
    void didClickThrough(const QUrl& link) override;
    QString name() const override { return QStringLiteral("RatePlovikNotice"); }
};

} // namespace plovik
