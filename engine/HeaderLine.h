#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace plovik {

// One line of a response's header as the server sent it. A line is kept when it is UTF-8 and has
// a colon after a name without white space: the name is what comes before the first colon,
// lower-cased, and the value everything after it (further colons and inner spaces included), both
// trimmed at their ends. Status lines, the blank end line and anything else yield nothing.
struct HeaderLine {
    QString name;
    QString value;

    static std::optional<HeaderLine> parse(QByteArrayView raw);
};

} // namespace plovik
