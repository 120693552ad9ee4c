#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>

namespace plovik {

// The digest a finished download must have, written "TYPE=HEX": md5, sha-1, sha-224, sha-256,
// sha-384 or sha-512 (lower or upper case) and as many hexadecimal digits as that digest has.
class ExpectedDigest {
public:
    // None, with the reason in error, for a text that is not such a digest.
    static std::optional<ExpectedDigest> parse(const QString& text, QString* error = nullptr);

    QCryptographicHash::Algorithm algorithm() const { return algorithm_; }
    QString typeName() const { return typeName_; } // as written in the parsed text, lower case
    QByteArray hex() const { return hex_; }        // lower case
    bool matches(const QByteArray& digest) const { return digest.toHex() == hex_; }

    friend bool operator==(const ExpectedDigest&, const ExpectedDigest&) = default;

private:
    ExpectedDigest(QCryptographicHash::Algorithm algorithm, QString typeName, QByteArray hex)
        : algorithm_(algorithm), typeName_(std::move(typeName)), hex_(std::move(hex)) {}

    QCryptographicHash::Algorithm algorithm_;
    QString typeName_;
    QByteArray hex_;
};

} // namespace plovik
