#include "engine/SanitizedFileName.h"

#include <QStringView>

namespace plovik {

namespace {

// The longest start of text whose UTF-8 form fits in maxBytes, never cutting a character (or a
// surrogate pair) in half.
QString truncatedToUtf8Bytes(const QString& text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char32_t c = text.at(end).unicode();
        const bool pair =
            QChar::isHighSurrogate(c) && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = pair ? 4 : (c < 0x80 ? 1 : (c < 0x800 ? 2 : 3));
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += units;
    }
    return text.left(end);
}

// NUL ends a name for the kernel: a name with one would be written under its first part. The
// other control characters would make the printed path another one than the file's (a line
// break splits it in two).
bool isUnsafe(QChar c) {
    const char16_t unit = c.unicode();
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || QStringView(u":/\\?%*|\"<>").contains(c);
}

} // namespace

QString SanitizedFileName(const QString& name, const QString& extension) {
    if (name.isNull())
        return QStringLiteral("Error");
    // Plain loops rather than regular expressions: compiling those costs a short run more than
    // the whole name's work.
    QString result = name;
    for (QChar& c : result) {
        if (isUnsafe(c))
            c = u'_';
    }
    // The bundle's name adds "." and the extension, and Linux allows 255 bytes in a name: the bound
    // counts UTF-8 bytes, not characters, so that a long non-ASCII name still fits.
    const qsizetype bound = 254 - extension.toUtf8().size();
    result = truncatedToUtf8Bytes(result, bound);
    qsizetype dots = 0;
    while (dots < result.size() && result.at(dots) == u'.')
        ++dots;
    return result.mid(dots);
}

QString PathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace plovik
