#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace plovik {

// One line of a response's header as the server sent it. A line is kept when it is UTF-8 and
// holds exactly one colon once every space is dropped; the name is lower-cased and both halves
// are trimmed. Status lines, the blank end line and anything else yield nothing.
struct HeaderLine {
    QString name;
    QString value;

    static std::optional<HeaderLine> parse(QByteArrayView raw);
};

} // namespace plovik
