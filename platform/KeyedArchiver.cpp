#include "platform/KeyedArchiver.h"

#include <QHash>
#include <algorithm>
#include <plist/plist.h>
#include <vector>

namespace plovik {

namespace {

using Entries = std::vector<std::pair<QString, plist_t>>;

plist_t makeDictionary(Entries entries, KeyedArchiver::Format format) {
    // Apple's XML writer sorts keys; its binary writer keeps no order we could reproduce, so
    // binary dictionaries keep the order of encoding.
    if (format == KeyedArchiver::Format::Xml) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& left, const auto& right) { return left.first < right.first; });
    }
    plist_t dictionary = plist_new_dict();
    for (const auto& [key, value] : entries)
        plist_dict_set_item(dictionary, key.toUtf8().constData(), value);
    return dictionary;
}

// Fills the "$objects" table the way NSKeyedArchiver does: an object takes the next entry
// when it is first encoded, the objects it refers to follow it, and its class dictionary
// is appended once its own keys are written.
class Encoder {
public:
    explicit Encoder(KeyedArchiver::Format format) : format_(format) {
        objects_.push_back(plist_new_string("$null"));
    }

    ~Encoder() {
        for (plist_t object : objects_)
            plist_free(object);
    }

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    plist_t encodeTop(const ArchiveFields& fields) { return makeDictionary(encodeFields(fields), format_); }

    // Hands the table over as a property list array.
    plist_t takeObjects() {
        plist_t array = plist_new_array();
        for (plist_t object : objects_)
            plist_array_append_item(array, object);
        objects_.clear();
        return array;
    }

private:
    Entries encodeFields(const ArchiveFields& fields) {
        Entries entries;
        entries.reserve(static_cast<size_t>(fields.size()) + 1);
        for (const auto& [key, value] : fields.entries())
            entries.emplace_back(key, encodeField(value));
        return entries;
    }

    // A value under a key: numbers inline, everything else by reference.
    plist_t encodeField(const ArchiveValue& value) {
        switch (value.type()) {
        case ArchiveValue::Type::Integer:
            return plist_new_uint(static_cast<uint64_t>(*value.toInteger()));
        case ArchiveValue::Type::Bool:
            return plist_new_bool(*value.toBool());
        case ArchiveValue::Type::Double:
            return plist_new_real(*value.toDouble());
        case ArchiveValue::Type::Null:
            return plist_new_uid(0);
        default:
            return plist_new_uid(encodeObject(value));
        }
    }

    uint64_t encodeObject(const ArchiveValue& value) {
        switch (value.type()) {
        case ArchiveValue::Type::Null:
            return encodeNull();
        case ArchiveValue::Type::Integer:
            return append(plist_new_uint(static_cast<uint64_t>(*value.toInteger())));
        case ArchiveValue::Type::Bool:
            return append(plist_new_bool(*value.toBool()));
        case ArchiveValue::Type::Double:
            return append(plist_new_real(*value.toDouble()));
        case ArchiveValue::Type::String:
            return encodeString(*value.toString());
        case ArchiveValue::Type::Data: {
            const QByteArray data = *value.toData();
            return append(plist_new_data(data.constData(), static_cast<uint64_t>(data.size())));
        }
        case ArchiveValue::Type::Url:
            return encodeUrl(*value.toUrl());
        case ArchiveValue::Type::Array:
            return encodeArray(*value.toArray());
        case ArchiveValue::Type::Dictionary:
            return encodeDictionary(value.fields());
        case ArchiveValue::Type::Object:
            return encodeCustomObject(value);
        }
        return 0;
    }

    uint64_t encodeString(const QString& string) {
        const auto known = strings_.constFind(string);
        if (known != strings_.constEnd())
            return *known;
        const uint64_t uid = append(plist_new_string(string.toUtf8().constData()));
        strings_.insert(string, uid);
        return uid;
    }

    // Equal strings and equal URLs are archived once, as NSKeyedArchiver does for an object
    // encoded twice; both are immutable, so readers cannot tell the difference.
    uint64_t encodeUrl(const QUrl& url) {
        const QString text = url.toString(QUrl::FullyEncoded);
        const auto known = urls_.constFind(text);
        if (known != urls_.constEnd())
            return *known;
        const uint64_t uid = reserve();
        urls_.insert(text, uid);
        Entries entries;
        entries.emplace_back(QStringLiteral("NS.base"), plist_new_uid(0));
        entries.emplace_back(QStringLiteral("NS.relative"), plist_new_uid(encodeString(text)));
        fill(uid, std::move(entries), {QStringLiteral("NSURL"), QStringLiteral("NSObject")});
        return uid;
    }

    uint64_t encodeArray(const QList<ArchiveValue>& elements) {
        const uint64_t uid = reserve();
        Entries entries;
        entries.emplace_back(QStringLiteral("NS.objects"), encodeReferences(elements));
        fill(uid, std::move(entries), {QStringLiteral("NSArray"), QStringLiteral("NSObject")});
        return uid;
    }

    uint64_t encodeDictionary(const ArchiveFields& dictionary) {
        const uint64_t uid = reserve();
        plist_t keys = plist_new_array();
        for (const auto& entry : dictionary.entries())
            plist_array_append_item(keys, plist_new_uid(encodeString(entry.first)));
        plist_t values = plist_new_array();
        for (const auto& entry : dictionary.entries())
            plist_array_append_item(values, plist_new_uid(encodeObject(entry.second)));
        Entries entries;
        entries.emplace_back(QStringLiteral("NS.keys"), keys);
        entries.emplace_back(QStringLiteral("NS.objects"), values);
        fill(uid, std::move(entries), {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
        return uid;
    }

    uint64_t encodeCustomObject(const ArchiveValue& object) {
        const uint64_t uid = reserve();
        fill(uid, encodeFields(object.fields()), object.classes());
        return uid;
    }

    // NSNull is a single object, archived once.
    uint64_t encodeNull() {
        if (nullUid_ == 0) {
            nullUid_ = reserve();
            fill(nullUid_, {}, {QStringLiteral("NSNull"), QStringLiteral("NSObject")});
        }
        return nullUid_;
    }

    plist_t encodeReferences(const QList<ArchiveValue>& elements) {
        plist_t references = plist_new_array();
        for (const ArchiveValue& element : elements)
            plist_array_append_item(references, plist_new_uid(encodeObject(element)));
        return references;
    }

    uint64_t classReference(const QStringList& classes) {
        const QString& name = classes.constFirst();
        const auto known = classes_.constFind(name);
        if (known != classes_.constEnd())
            return *known;
        plist_t chain = plist_new_array();
        for (const QString& className : classes)
            plist_array_append_item(chain, plist_new_string(className.toUtf8().constData()));
        Entries entries;
        entries.emplace_back(QStringLiteral("$classname"), plist_new_string(name.toUtf8().constData()));
        entries.emplace_back(QStringLiteral("$classes"), chain);
        const uint64_t uid = append(makeDictionary(std::move(entries), format_));
        classes_.insert(name, uid);
        return uid;
    }

    void fill(uint64_t uid, Entries entries, const QStringList& classes) {
        entries.emplace_back(QStringLiteral("$class"), plist_new_uid(classReference(classes)));
        objects_[uid] = makeDictionary(std::move(entries), format_);
    }

    uint64_t reserve() { return append(nullptr); }

    uint64_t append(plist_t object) {
        objects_.push_back(object);
        return objects_.size() - 1;
    }

    KeyedArchiver::Format format_;
    std::vector<plist_t> objects_;
    QHash<QString, uint64_t> strings_;
    QHash<QString, uint64_t> urls_;
    QHash<QString, uint64_t> classes_;
    uint64_t nullUid_ = 0;
};

QByteArray serialize(plist_t root, KeyedArchiver::Format format) {
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == KeyedArchiver::Format::Xml) {
        plist_to_xml(root, &bytes, &length);
        QByteArray result(bytes, bytes ? static_cast<qsizetype>(length) : 0);
        plist_to_xml_free(bytes);
        return result;
    }
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, bytes ? static_cast<qsizetype>(length) : 0);
    plist_to_bin_free(bytes);
    return result;
}

} // namespace

QByteArray KeyedArchiver::archive(const ArchiveFields& topFields, Format format) {
    plist_t top = nullptr;
    plist_t objects = nullptr;
    {
        // The encoder's tables of strings and URLs go before the bytes are made: for a large
        // archive they are a good part of what it takes at its peak.
        Encoder encoder(format);
        top = encoder.encodeTop(topFields);
        objects = encoder.takeObjects();
    }

    Entries root;
    root.emplace_back(QStringLiteral("$version"), plist_new_uint(100000));
    root.emplace_back(QStringLiteral("$objects"), objects);
    root.emplace_back(QStringLiteral("$archiver"), plist_new_string("NSKeyedArchiver"));
    root.emplace_back(QStringLiteral("$top"), top);
    plist_t archive = makeDictionary(std::move(root), format);
    QByteArray bytes = serialize(archive, format);
    plist_free(archive);
    return bytes;
}

} // namespace plovik
