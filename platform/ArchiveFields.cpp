/*
 * Keeps keyed values in a list that preserves insertion order and, once the list is long enough, a
 * hash from key to list position beside it. Lookups go through position(), which picks the scan or
 * the hash; find() turns the position into a pointer, and the typed getters ask that value for the
 * matching conversion. No method removes or reorders entries, so the positions stored in the hash
 * stay right as fields are added.
 */
#include "platform/ArchiveFields.h"

namespace plovik {

// Going through set() means that a key given twice keeps its first place and takes its last value.
ArchiveFields::ArchiveFields(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries)
        set(entry.first, entry.second);
}

void ArchiveFields::set(const QString& key, const ArchiveValue& value) {
    const qsizetype existing = position(key);
    if (existing >= 0) {
        entries_[existing].second = value;
        return;
    }
    entries_.append({key, value});
    if (entries_.size() > IndexedFrom) {
        index_.insert(key, entries_.size() - 1);
    } else if (entries_.size() == IndexedFrom) {
        // The sixteenth key brings the earlier fifteen into the hash as well, because position()
        // relies on the hash alone once it is not empty. A key left out here would be reported
        // absent, and set() would append it a second time.
        for (qsizetype i = 0; i < entries_.size(); ++i)
            index_.insert(entries_[i].first, i);
    }
}

qsizetype ArchiveFields::position(const QString& key) const {
    if (index_.isEmpty()) {
        for (qsizetype i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key)
                return i;
        return -1;
    }
    const auto existing = index_.constFind(key);
    return existing == index_.constEnd() ? -1 : *existing;
}

const ArchiveValue* ArchiveFields::find(const QString& key) const {
    const qsizetype existing = position(key);
    // The pointer leads into entries_, so it must not be kept across a later set(), which may move
    // the list.
    return existing < 0 ? nullptr : &entries_[existing].second;
}

bool ArchiveFields::operator==(const ArchiveFields& other) const {
    if (entries_.size() != other.entries_.size())
        return false;
    // Keys are unique on both sides, so with equal sizes it is enough to look up this side's keys
    // in the other.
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
