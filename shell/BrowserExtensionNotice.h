#pragma once

#include "shell/PKNotice.h"

namespace plovik {

// Advertises the browser extensions until the first add arrives from one.
class BrowserExtensionNotice : public PKNotice {
public:
    bool canDisplay() const override;
    std::optional<NoticeText> displayText() const override;
    QString name() const override { return QStringLiteral("BrowserExtensionNotice"); }
};

} // namespace plovik
