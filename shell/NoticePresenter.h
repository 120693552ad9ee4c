#pragma once

#include <QUrl>

namespace plovik {

class NoticeText;

// What shows a hint line: the desktop's add sheet, or a test.
class NoticePresenter {
public:
    virtual ~NoticePresenter() = default;
    virtual void showNotice(const NoticeText& text) = 0;
    // The line's own text, for when no notice is worth showing.
    virtual void showStandardHint() = 0;
    // Opens a link of the hint in the default browser.
    virtual void openURL(const QUrl& link) = 0;
};

} // namespace plovik
