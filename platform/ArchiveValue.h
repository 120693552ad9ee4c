#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace plovik {

class ArchiveFields;

// One value of a keyed archive: null, a number, a string, data, a URL, an array, a
// dictionary with string keys, or an object of a named class with ordered keyed fields.
// Values are immutable and cheap to copy (compound values share their contents).
//
// The to...() accessors answer std::nullopt when the value is of another type; they never
// throw. Integers, booleans and doubles are distinct types: toInteger() of a boolean is
// std::nullopt.
class ArchiveValue {
public:
    enum class Type { Null, Integer, Bool, Double, String, Data, Url, Array, Dictionary, Object };

    ArchiveValue(); // null

    static ArchiveValue null() { return {}; }
    static ArchiveValue fromInteger(qint64 value);
    static ArchiveValue fromBool(bool value);
    static ArchiveValue fromDouble(double value);
    static ArchiveValue fromString(const QString& value);
    static ArchiveValue fromData(const QByteArray& value);
    static ArchiveValue fromUrl(const QUrl& value);
    static ArchiveValue fromArray(const QList<ArchiveValue>& elements);
    static ArchiveValue fromDictionary(const ArchiveFields& entries);
    // An object of className whose class chain continues with superclasses (the archive
    // records the whole chain, most specific first).
    static ArchiveValue fromObject(const QString& className, const ArchiveFields& fields,
                                   const QStringList& superclasses = {QStringLiteral("NSObject")});

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }

    std::optional<qint64> toInteger() const;
    std::optional<bool> toBool() const;
    std::optional<double> toDouble() const;
    std::optional<QString> toString() const;
    std::optional<QByteArray> toData() const;
    std::optional<QUrl> toUrl() const;
    std::optional<QList<ArchiveValue>> toArray() const;
    std::optional<ArchiveFields> toDictionary() const;
    // The fields of an object of exactly that class.
    std::optional<ArchiveFields> toObject(const QString& className) const;

    // For objects: the class name and the chain (className first); empty otherwise.
    QString className() const;
    QStringList classes() const;
    // For objects and dictionaries: their fields; empty otherwise.
    const ArchiveFields& fields() const;

    bool operator==(const ArchiveValue& other) const;

private:
    struct Payload;
    ArchiveValue(Type type, std::shared_ptr<const Payload> payload);

    Type type_ = Type::Null;
    std::shared_ptr<const Payload> payload_;
};

} // namespace plovik
