#pragma once

#include "platform/ArchiveValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace plovik {

// The keyed fields of an archived object (or of the archive's top level, or of a
// dictionary), in the order they were set or read. The typed getters answer std::nullopt
// when the key is absent or holds a value of another type.
class ArchiveFields {
public:
    using Entry = std::pair<QString, ArchiveValue>;

    ArchiveFields() = default;
    ArchiveFields(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place, or appends the key.
    void set(const QString& key, const ArchiveValue& value);

    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The value under key, or nullptr when absent.
    const ArchiveValue* find(const QString& key) const;

    std::optional<qint64> integer(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QUrl> url(const QString& key) const;
    std::optional<QList<ArchiveValue>> array(const QString& key) const;
    std::optional<ArchiveFields> dictionary(const QString& key) const;
    // The fields of the object under key when it is of exactly that class.
    std::optional<ArchiveFields> object(const QString& key, const QString& className) const;

    const QList<Entry>& entries() const { return entries_; }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }

    // Equal when both hold the same keys with equal values, in whatever order.
    bool operator==(const ArchiveFields& other) const;

private:
    // Most objects hold a few fields, which a scan finds faster than a hash and in far less
    // memory (a saved queue holds one small object per download); larger ones get an index.
    static constexpr qsizetype IndexedFrom = 16;

    qsizetype position(const QString& key) const; // -1 when absent

    QList<Entry> entries_;
    QHash<QString, qsizetype> index_; // key -> position in entries_, once there are IndexedFrom
};

} // namespace plovik
