#include "engine/HeaderLine.h"

#include <QStringDecoder>
#include <QStringList>

namespace plovik {

std::optional<HeaderLine> HeaderLine::parse(QByteArrayView raw) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString line = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    line.remove(QLatin1Char(' '));
    const QStringList pieces = line.split(QLatin1Char(':'));
    if (pieces.size() != 2)
        return std::nullopt;
    return HeaderLine{pieces[0].trimmed().toLower(), pieces[1].trimmed()};
}

} // namespace plovik
