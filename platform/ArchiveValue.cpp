/*
 * Holds a non-null value as a type tag plus a shared pointer to a constant payload, so copying a
 * value copies the pointer and not the contents. The from...() factories create the payload, and
 * the to...() accessors read it back through alternative(), which returns a copy of the variant
 * member asked for. Dictionaries and objects both store an ArchiveFields, so the tag, not the
 * variant, tells them apart.
 */
#include "platform/ArchiveValue.h"

#include "platform/ArchiveFields.h"

#include <variant>

namespace plovik {

// The definition has to stand here, after both headers: the variant needs the complete
// ArchiveFields, which in turn is built from ArchiveValue.
struct ArchiveValue::Payload {
    std::variant<qint64, bool, double, QString, QByteArray, QUrl, QList<ArchiveValue>, ArchiveFields> value;
    QStringList classes; // objects only
};

namespace {

// Payload is a template parameter because the struct is private to ArchiveValue and a free
// function cannot name it. A null pointer means the null value, and get_if matches the exact type,
// so no number is ever converted to another kind.
template <typename T, typename Payload>
std::optional<T> alternative(const std::shared_ptr<const Payload>& payload) {
    if (!payload)
        return std::nullopt;
    if (const T* value = std::get_if<T>(&payload->value))
        return *value;
    return std::nullopt;
}

} // namespace

ArchiveValue::ArchiveValue() = default;

ArchiveValue::ArchiveValue(Type type, std::shared_ptr<const Payload> payload)
    : type_(type), payload_(std::move(payload)) {}

ArchiveValue ArchiveValue::fromInteger(qint64 value) {
    return {Type::Integer, std::make_shared<const Payload>(Payload{value, {}})};
}

ArchiveValue ArchiveValue::fromBool(bool value) {
    return {Type::Bool, std::make_shared<const Payload>(Payload{value, {}})};
}

ArchiveValue ArchiveValue::fromDouble(double value) {
    return {Type::Double, std::make_shared<const Payload>(Payload{value, {}})};
}

ArchiveValue ArchiveValue::fromString(const QString& value) {
    return {Type::String, std::make_shared<const Payload>(Payload{value, {}})};
}

ArchiveValue ArchiveValue::fromData(const QByteArray& value) {
    return {Type::Data, std::make_shared<const Payload>(Payload{value, {}})};
}

ArchiveValue ArchiveValue::fromUrl(const QUrl& value) {
    return {Type::Url, std::make_shared<const Payload>(Payload{value, {}})};
}

ArchiveValue ArchiveValue::fromArray(const QList<ArchiveValue>& elements) {
    return {Type::Array, std::make_shared<const Payload>(Payload{elements, {}})};
}

ArchiveValue ArchiveValue::fromDictionary(const ArchiveFields& entries) {
    return {Type::Dictionary, std::make_shared<const Payload>(Payload{entries, {}})};
}

ArchiveValue ArchiveValue::fromObject(const QString& className, const ArchiveFields& fields,
                                      const QStringList& superclasses) {
    // The class name always goes first, so the chain of an object is never empty and className()
    // can take its first element. "Item" with the default superclasses gives "Item", "NSObject".
    return {Type::Object,
            std::make_shared<const Payload>(Payload{fields, QStringList{className} + superclasses})};
}

std::optional<qint64> ArchiveValue::toInteger() const {
    return alternative<qint64>(payload_);
}

std::optional<bool> ArchiveValue::toBool() const {
    return alternative<bool>(payload_);
}

std::optional<double> ArchiveValue::toDouble() const {
    return alternative<double>(payload_);
}

std::optional<QString> ArchiveValue::toString() const {
    return alternative<QString>(payload_);
}

std::optional<QByteArray> ArchiveValue::toData() const {
    return alternative<QByteArray>(payload_);
}

std::optional<QUrl> ArchiveValue::toUrl() const {
    return alternative<QUrl>(payload_);
}

std::optional<QList<ArchiveValue>> ArchiveValue::toArray() const {
    return alternative<QList<ArchiveValue>>(payload_);
}

std::optional<ArchiveFields> ArchiveValue::toDictionary() const {
    // Without the tag check an object would pass for a dictionary, since both hold the same
    // variant member.
    if (type_ != Type::Dictionary)
        return std::nullopt;
    return alternative<ArchiveFields>(payload_);
}

std::optional<ArchiveFields> ArchiveValue::toObject(const QString& className) const {
    if (type_ != Type::Object || this->className() != className)
        return std::nullopt;
    return alternative<ArchiveFields>(payload_);
}

QString ArchiveValue::className() const {
    return type_ == Type::Object ? payload_->classes.constFirst() : QString();
}

QStringList ArchiveValue::classes() const {
    return type_ == Type::Object ? payload_->classes : QStringList();
}

const ArchiveFields& ArchiveValue::fields() const {
    // The static empty set gives the other types something to refer to. A reference to real fields
    // lasts only while some value still shares the payload.
    static const ArchiveFields none;
    if (!payload_)
        return none;
    const ArchiveFields* fields = std::get_if<ArchiveFields>(&payload_->value);
    return fields ? *fields : none;
}

bool ArchiveValue::operator==(const ArchiveValue& other) const {
    if (type_ != other.type_)
        return false;
    // Copies share one payload and are equal without a look at the contents; two null values also
    // end here, as both pointers are null.
    if (payload_ == other.payload_)
        return true;
    if (!payload_ || !other.payload_)
        return false;
    return payload_->value == other.payload_->value && payload_->classes == other.payload_->classes;
}

} // namespace plovik
