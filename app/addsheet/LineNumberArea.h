#pragma once

#include <QWidget>

namespace plovik {

class URLExtractingTextView;

// The left margin of the address area, where the line numbers are drawn.
class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(URLExtractingTextView* view);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    URLExtractingTextView* view_;
};

} // namespace plovik
