#pragma once

#include "shell/PKNotice.h"

namespace plovik {

// Tells about dropping links on the tray icon until the first drop is taken.
class DragAndDropHintNotice : public PKNotice {
public:
    bool canDisplay() const override;
    std::optional<NoticeText> displayText() const override;
    QString name() const override { return QStringLiteral("DragAndDropHintNotice"); }
};

} // namespace plovik
