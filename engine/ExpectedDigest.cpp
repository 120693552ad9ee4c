/*
 * Turns a text such as "sha-256=..." into a digest to compare a download with, or into a reason
 * for refusing it. The text is split at its first equals sign, the type is looked up in one table,
 * and the digits are checked against the length that type demands. The same table supplies the
 * list of known types for the error message.
 */
#include "engine/ExpectedDigest.h"

#include <QList>
#include <QPair>

namespace plovik {

namespace {

// Names are lower case here because parse lower-cases the type before comparing; their order is
// also the order shown in the message for an unknown type.
const QList<QPair<QString, QCryptographicHash::Algorithm>>& types() {
    static const QList<QPair<QString, QCryptographicHash::Algorithm>> table{
        {QStringLiteral("md5"), QCryptographicHash::Md5},
        {QStringLiteral("sha-1"), QCryptographicHash::Sha1},
        {QStringLiteral("sha-224"), QCryptographicHash::Sha224},
        {QStringLiteral("sha-256"), QCryptographicHash::Sha256},
        {QStringLiteral("sha-384"), QCryptographicHash::Sha384},
        {QStringLiteral("sha-512"), QCryptographicHash::Sha512},
    };
    return table;
}

bool isHex(const QString& text) {
    for (const QChar c : text)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return false;
    return true;
}

QStringList typeNames() {
    QStringList names;
    for (const auto& [name, algorithm] : types())
        names.append(name);
    return names;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

std::optional<ExpectedDigest> ExpectedDigest::parse(const QString& text, QString* error) {
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        setError(error, QStringLiteral("a checksum is written TYPE=DIGEST (for example sha-256=9f86d0...), "
                                       "not \"%1\"")
                            .arg(text));
        return std::nullopt;
    }
    const QString type = text.left(equals).trimmed().toLower();
    const QString digits = text.mid(equals + 1).trimmed();
    for (const auto& [name, algorithm] : types()) {
        if (name != type)
            continue;
        // Each byte takes two digits: md5 has 16 bytes and needs 32 digits, sha-256 has 32 and
        // needs 64.
        const auto length = QCryptographicHash::hashLength(algorithm) * 2;
        if (digits.size() != length || !isHex(digits)) {
            setError(error, QStringLiteral("a %1 checksum has %2 hexadecimal digits, not \"%3\"")
                                .arg(name)
                                .arg(length)
                                .arg(digits));
            return std::nullopt;
        }
        // Digits are stored in lower case because matches compares them with toHex, which writes
        // lower case.
        return ExpectedDigest(algorithm, name, digits.toLower().toLatin1());
    }
    setError(error, QStringLiteral("unknown checksum type \"%1\" (known: %2)")
                        .arg(text.left(equals), typeNames().join(QStringLiteral(", "))));
    return std::nullopt;
}

} // namespace plovik
