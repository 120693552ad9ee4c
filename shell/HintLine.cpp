/*
 * Remembers the notice on display between a refresh and a click, so that the click reaches the
 * notice whose text is shown.
 */
#include "HintLine.h"

#include "shell/NoticePresenter.h"
#include "shell/PKNotice.h"

namespace plovik {

HintLine::HintLine(NoticePresenter& presenter) : presenter_(presenter) {}

void HintLine::refresh() {
    notice_ = PKNotice::getRandomNotice();
    const std::optional<NoticeText> text = notice_ ? notice_->displayText() : std::nullopt;
    if (text) {
        presenter_.showNotice(*text);
    } else {
        // Forgotten, so that a later click is not reported to a notice that had no text.
        notice_ = nullptr;
        presenter_.showStandardHint();
    }
}

void HintLine::linkClicked(const QUrl& link) {
    if (notice_)
        notice_->didClickThrough(link);
    presenter_.openURL(link);
}

} // namespace plovik
