/*
 * Formats each line as a whole whenever Qt highlights it again, with PKStringURL deciding between
 * the two colours.
 */
#include "app/addsheet/AddSheetLineColorer.h"

#include "input/PKStringURL.h"

namespace plovik {

AddSheetLineColorer::AddSheetLineColorer(QTextDocument* document) : QSyntaxHighlighter(document) {}

void AddSheetLineColorer::highlightBlock(const QString& line) {
    const bool supported = PKStringURL(line).isSupported();
    setFormat(0, static_cast<int>(line.size()), supported ? supportedColor() : unsupportedColor());
}

} // namespace plovik
