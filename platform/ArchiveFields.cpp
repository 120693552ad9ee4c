#include "platform/ArchiveFields.h"

namespace plovik {

ArchiveFields::ArchiveFields(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries)
        set(entry.first, entry.second);
}

void ArchiveFields::set(const QString& key, const ArchiveValue& value) {
    const auto existing = index_.constFind(key);
    if (existing != index_.constEnd()) {
        entries_[*existing].second = value;
        return;
    }
    index_.insert(key, entries_.size());
    entries_.append({key, value});
}

const ArchiveValue* ArchiveFields::find(const QString& key) const {
    const auto existing = index_.constFind(key);
    return existing == index_.constEnd() ? nullptr : &entries_[*existing].second;
}

bool ArchiveFields::operator==(const ArchiveFields& other) const {
    if (entries_.size() != other.entries_.size())
        return false;
    for (const Entry& entry : entries_) {
        const ArchiveValue* value = other.find(entry.first);
        if (!value || !(*value == entry.second))
            return false;
    }
    return true;
}

std::optional<qint64> ArchiveFields::integer(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toInteger() : std::nullopt;
}

std::optional<bool> ArchiveFields::boolean(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toBool() : std::nullopt;
}

std::optional<double> ArchiveFields::real(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toDouble() : std::nullopt;
}

std::optional<QString> ArchiveFields::string(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toString() : std::nullopt;
}

std::optional<QByteArray> ArchiveFields::data(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toData() : std::nullopt;
}

std::optional<QUrl> ArchiveFields::url(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toUrl() : std::nullopt;
}

std::optional<QList<ArchiveValue>> ArchiveFields::array(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toArray() : std::nullopt;
}

std::optional<ArchiveFields> ArchiveFields::dictionary(const QString& key) const {
    const ArchiveValue* value = find(key);
    return value ? value->toDictionary() : std::nullopt;
}

std::optional<ArchiveFields> ArchiveFields::object(const QString& key, const QString& className) const {
    const ArchiveValue* value = find(key);
    return value ? value->toObject(className) : std::nullopt;
}

} // namespace plovik
