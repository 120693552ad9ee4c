/*
 * Extends the plain editor with a line number margin and its own handling of pasted and dropped
 * content. Addresses found in such content go from insertFromMimeData() to appendAtEnd(); without
 * any, the base class inserts as usual. The margin is a child widget lying in the space that
 * setViewportMargins() keeps free, and updateRequest makes it scroll and repaint along with the
 * text.
 */
#include "app/addsheet/URLExtractingTextView.h"

#include "app/addsheet/LineNumberArea.h"
#include "input/PKPasteboardExtractor.h"
#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace plovik {

URLExtractingTextView::URLExtractingTextView(QWidget* parent)
    : QPlainTextEdit(parent), lineNumbers_(new LineNumberArea(this)) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateLineNumberAreaWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &URLExtractingTextView::updateLineNumberArea);
    updateLineNumberAreaWidth();
}

void URLExtractingTextView::appendAtEnd(const QString& text) {
    // A cursor of its own does the insertion, so text the user has selected is not replaced. The
    // visible cursor moves to the end only afterwards.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, QTextCharFormat());
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool URLExtractingTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source &&
           (!PKPasteboardExtractor::findURLsInPasteboard(Pasteboard::fromMimeData(*source)).isEmpty() ||
            QPlainTextEdit::canInsertFromMimeData(source));
}

void URLExtractingTextView::insertFromMimeData(const QMimeData* source) {
    if (!source)
        return;
    const QStringList urls = PKPasteboardExtractor::findURLsInPasteboard(Pasteboard::fromMimeData(*source));
    if (urls.isEmpty()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = urls.join(QLatin1Char('\n'));
    // The line feed keeps the first address off the last line: "x" plus a and b gives x, a and b
    // on three lines. If the text already ends in one, a second would leave an empty line.
    if (!toPlainText().endsWith(QLatin1Char('\n')))
        text.prepend(QLatin1Char('\n'));
    appendAtEnd(text);
}

int URLExtractingTextView::lineNumberAreaWidth() const {
    // Counts digits by dividing by ten: 250 goes to 25 and then 2, giving three. Room for two is
    // the least, so the margin first widens at 100 lines.
    int digits = 1;
    for (int lines = std::max(1, blockCount()); lines >= 10; lines /= 10)
        ++digits;
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void URLExtractingTextView::updateLineNumberAreaWidth() {
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void URLExtractingTextView::updateLineNumberArea(const QRect& rect, int dy) {
    // A non-zero dy means the text scrolled, so the drawn numbers are shifted along; otherwise
    // just the changed strip is repainted.
    if (dy)
        lineNumbers_->scroll(0, dy);
    else
        lineNumbers_->update(0, rect.y(), lineNumbers_->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth();
}

void URLExtractingTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // The viewport margin only reserves the space; the widget has to be laid over it again after
    // each resize.
    lineNumbers_->setGeometry(QRect(area.left(), area.top(), lineNumberAreaWidth(), area.height()));
}

void URLExtractingTextView::paintLineNumbers(QPaintEvent* event) {
    QPainter painter(lineNumbers_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    // Starts at the first visible block and stops below the area to repaint, so a long text costs
    // no more than a short one. Block numbers count from 0, hence the + 1.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, lineNumbers_->width() - 5, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

} // namespace plovik
