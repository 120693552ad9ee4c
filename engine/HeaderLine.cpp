#include "engine/HeaderLine.h"

#include <QStringDecoder>
#include <algorithm>

namespace plovik {

std::optional<HeaderLine> HeaderLine::parse(QByteArrayView raw) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString line = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString name = line.left(colon).trimmed();
    // A field name is a token: a line whose "name" holds white space is no header field (a status
    // line whose reason phrase has a colon, say).
    if (name.isEmpty() || std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return HeaderLine{name.toLower(), line.mid(colon + 1).trimmed()};
}

} // namespace plovik
