/*
 * Offers a plain hint, without a link, while the stored count of drops is 0, which an absent
 * counter also reads as.
 */
#include "DragAndDropHintNotice.h"

#include "shell/PKMetricsManager.h"

namespace plovik {

bool DragAndDropHintNotice::canDisplay() const {
    return PKMetricsManager::sharedManager().integerValueFor(PKMetricsManager::dragAndDrops()) == 0;
}

std::optional<NoticeText> DragAndDropHintNotice::displayText() const {
    return NoticeText().append(QStringLiteral("Hint: You can drag & drop links into my tray icon"));
}

} // namespace plovik
