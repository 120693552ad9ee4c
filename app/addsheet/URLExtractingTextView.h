#pragma once

#include <QPlainTextEdit>

namespace plovik {

class LineNumberArea;

// The add sheet's address area: a plain text editor with line numbers in its left margin that,
// when something is pasted or dropped into it, appends the download addresses found in it at the
// end of the text (one a line) instead of inserting the raw content. Content without any address
// is inserted as a plain editor would.
class URLExtractingTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit URLExtractingTextView(QWidget* parent = nullptr);

    // Appends text at the end, without formatting, and scrolls it into view.
    void appendAtEnd(const QString& text);

    int lineNumberAreaWidth() const;
    void paintLineNumbers(QPaintEvent* event);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLineNumberAreaWidth();
    void updateLineNumberArea(const QRect& rect, int dy);

    LineNumberArea* lineNumbers_;
};

} // namespace plovik
