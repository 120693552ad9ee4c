#pragma once

#include <QColor>
#include <QSyntaxHighlighter>

namespace plovik {

// Colours each line of the address area: blue when it is a supported address, red when not.
class AddSheetLineColorer : public QSyntaxHighlighter {
public:
    explicit AddSheetLineColorer(QTextDocument* document);

    static QColor supportedColor() { return QColor(0, 0, 255); }
    static QColor unsupportedColor() { return QColor(255, 0, 0); }

protected:
    void highlightBlock(const QString& line) override;
};

} // namespace plovik
