/*
 * Does no measuring or drawing itself: the text view, which knows the blocks and the font,
 * supplies both.
 */
#include "app/addsheet/LineNumberArea.h"

#include "app/addsheet/URLExtractingTextView.h"

namespace plovik {

LineNumberArea::LineNumberArea(URLExtractingTextView* view) : QWidget(view), view_(view) {}

QSize LineNumberArea::sizeHint() const {
    return {view_->lineNumberAreaWidth(), 0};
}

void LineNumberArea::paintEvent(QPaintEvent* event) {
    view_->paintLineNumbers(event);
}

} // namespace plovik
