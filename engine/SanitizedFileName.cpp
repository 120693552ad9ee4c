#include "engine/SanitizedFileName.h"

#include <QRegularExpression>

namespace plovik {

QString SanitizedFileName(const QString& name, const QString& extension) {
    if (name.isNull())
        return QStringLiteral("Error");
    static const QRegularExpression unsafe(QString::fromLatin1(R"re([:/\\?%*|"<>])re"));
    static const QRegularExpression leadingDots(QStringLiteral(R"(^(\.)+)"));
    QString result = name;
    result.replace(unsafe, QStringLiteral("_"));
    const qsizetype bound = 254 - extension.length();
    if (result.length() > bound)
        result.truncate(bound);
    result.remove(leadingDots);
    return result;
}

QString PathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace plovik
