/*
 * Turns a set of fields into the bytes of a keyed archive, as XML or as a binary property list.
 * Encoder walks the values depth first and assigns each table object an index, the uid by which
 * others refer to it. It makes its nodes through a builder, TreeBuilder or BinaryBuilder, which
 * share one set of methods so that the encoding rules exist once. archiveWith fixes the order: the
 * top fields are encoded first, which fills the table, then the table is taken over, and last the
 * root dictionary is made and written.
 */
#include "platform/KeyedArchiver.h"

#include "platform/BinaryPropertyListWriter.h"

#include <QHash>
#include <algorithm>
#include <plist/plist.h>
#include <vector>

namespace plovik {

namespace {

// Makes the property list as a libplist tree, for the XML layout.
class TreeBuilder {
public:
    using Node = plist_t;
    using Entries = std::vector<std::pair<QString, Node>>;

    // Marks a reserved entry that has no node yet; the encoder's destructor skips it.
    static Node none() { return nullptr; }
    static void release(Node node) { plist_free(node); }

    Node string(const QString& text) { return plist_new_string(text.toUtf8().constData()); }
    Node unsignedInteger(uint64_t value) { return plist_new_uint(value); }
    Node boolean(bool value) { return plist_new_bool(value); }
    Node real(double value) { return plist_new_real(value); }
    Node data(const QByteArray& bytes) {
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    Node uid(uint64_t value) { return plist_new_uid(value); }

    // The array takes ownership of the items, so the caller must not release them afterwards.
    Node array(const std::vector<Node>& items) {
        plist_t array = plist_new_array();
        for (plist_t item : items)
            plist_array_append_item(array, item);
        return array;
    }

    // Apple's XML writer sorts keys.
    Node dictionary(Entries entries) {
        // Sorting here puts the root's keys in the order $archiver, $objects, $top, $version,
        // whatever order they were added in.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& left, const auto& right) { return left.first < right.first; });
        // Each value belongs to the dictionary once it is set; the key is only read for the call.
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, value] : entries)
            plist_dict_set_item(dictionary, key.toUtf8().constData(), value);
        return dictionary;
    }

    // Consumes root: the whole tree is freed with it, so this must be the last use of any node
    // reachable from it.
    QByteArray bytes(Node root) {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &bytes, &length);
        // The pointer stays null when the XML could not be written, and the result is then empty.
        QByteArray result(bytes, bytes ? static_cast<qsizetype>(length) : 0);
        plist_to_xml_free(bytes);
        plist_free(root);
        return result;
    }
};

// Writes the binary layout straight from a table of objects; its dictionaries keep the order of
// encoding (Apple's binary writer keeps no order we could reproduce). A session of thousands of
// downloads is written without a tree of nodes for each of them.
class BinaryBuilder {
public:
    using Node = BinaryPropertyListWriter::Ref;
    using Entries = std::vector<std::pair<QString, Node>>;

    // The largest 32-bit value stands for no entry, as 0 could be a real reference.
    static Node none() { return UINT32_MAX; }
    // A node here is only a reference into writer_, so there is nothing to free one by one.
    static void release(Node) {}

    Node string(const QString& text) { return writer_.string(text); }
    Node unsignedInteger(uint64_t value) { return writer_.unsignedInteger(value); }
    Node boolean(bool value) { return writer_.boolean(value); }
    Node real(double value) { return writer_.real(value); }
    Node data(const QByteArray& bytes) { return writer_.data(bytes); }
    Node uid(uint64_t value) { return writer_.uid(value); }
    Node array(const std::vector<Node>& items) { return writer_.array(items); }

    // Each key becomes an entry of the writer as well, and the pairs passed on hold references for
    // both key and value.
    Node dictionary(const Entries& entries) {
        std::vector<std::pair<Node, Node>> references;
        references.reserve(entries.size());
        for (const auto& [key, value] : entries)
            references.emplace_back(writer_.string(key), value);
        return writer_.dictionary(references);
    }

    QByteArray bytes(Node root) const { return writer_.bytes(root); }

private:
    BinaryPropertyListWriter writer_;
};

// Fills the "$objects" table the way NSKeyedArchiver does: an object takes the next entry
// when it is first encoded, the objects it refers to follow it, and its class dictionary
// is appended once its own keys are written.
template <typename Builder> class Encoder {
public:
    using Node = typename Builder::Node;
    using Entries = typename Builder::Entries;

    // Entry 0 is the string $null, so uid 0 can serve as the nil reference and real objects are
    // numbered from 1.
    explicit Encoder(Builder& builder) : builder_(builder) { objects_.push_back(builder_.string("$null")); }

    // Frees what the table still owns if takeObjects was not reached; after it the table is empty
    // and nothing is freed twice.
    ~Encoder() {
        for (Node object : objects_)
            if (object != Builder::none())
                Builder::release(object);
    }

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Must run before takeObjects, since encoding these fields is what fills the table.
    Node encodeTop(const ArchiveFields& fields) { return builder_.dictionary(encodeFields(fields)); }

    // Hands the table over as a property list array.
    Node takeObjects() {
        const Node array = builder_.array(objects_);
        // The array owns the nodes from now on, so they leave the table without being released.
        objects_.clear();
        return array;
    }

private:
    // The extra place in the reservation is for the $class entry that fill adds to an object's
    // fields.
    Entries encodeFields(const ArchiveFields& fields) {
        Entries entries;
        entries.reserve(static_cast<size_t>(fields.size()) + 1);
        for (const auto& [key, value] : fields.entries())
            entries.emplace_back(key, encodeField(value));
        return entries;
    }

    // A value under a key: numbers inline, everything else by reference.
    Node encodeField(const ArchiveValue& value) {
        switch (value.type()) {
        case ArchiveValue::Type::Integer:
            // A negative number is stored as its 64-bit pattern, so -1 goes in as
            // 18446744073709551615; decodeScalar in the unarchiver casts it back.
            return builder_.unsignedInteger(static_cast<uint64_t>(*value.toInteger()));
        case ArchiveValue::Type::Bool:
            return builder_.boolean(*value.toBool());
        case ArchiveValue::Type::Double:
            return builder_.real(*value.toDouble());
        case ArchiveValue::Type::Null:
            // A nil field points at entry 0, unlike a null element, which encodeObject turns into
            // an NSNull object.
            return builder_.uid(0);
        default:
            return builder_.uid(encodeObject(value));
        }
    }

    // Puts the value in the table, or finds it there, and returns its uid. Numbers get a new entry
    // each time; strings, URLs and NSNull are shared.
    uint64_t encodeObject(const ArchiveValue& value) {
        switch (value.type()) {
        case ArchiveValue::Type::Null:
            return encodeNull();
        case ArchiveValue::Type::Integer:
            return append(builder_.unsignedInteger(static_cast<uint64_t>(*value.toInteger())));
        case ArchiveValue::Type::Bool:
            return append(builder_.boolean(*value.toBool()));
        case ArchiveValue::Type::Double:
            return append(builder_.real(*value.toDouble()));
        case ArchiveValue::Type::String:
            return encodeString(*value.toString());
        case ArchiveValue::Type::Data:
            return append(builder_.data(*value.toData()));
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

    // Shared by string values, dictionary keys and the text of URLs, so a URL's text and an equal
    // string value have the same entry.
    uint64_t encodeString(const QString& string) {
        const auto known = strings_.constFind(string);
        if (known != strings_.constEnd())
            return *known;
        const uint64_t uid = append(builder_.string(string));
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
        // The entry is reserved before the text is encoded, so the URL precedes its string. As the
        // first object of an archive it gets uid 1, its text 2 and the NSURL class 3.
        const uint64_t uid = reserve();
        urls_.insert(text, uid);
        Entries entries;
        entries.emplace_back(QStringLiteral("NS.base"), builder_.uid(0));
        entries.emplace_back(QStringLiteral("NS.relative"), builder_.uid(encodeString(text)));
        fill(uid, std::move(entries), {QStringLiteral("NSURL"), QStringLiteral("NSObject")});
        return uid;
    }

    // For the elements null, "a", "a" in a fresh table the array is 1, NSNull 2, its class 3, "a"
    // 4 and the NSArray class 5; NS.objects then refers to 2, 4, 4.
    uint64_t encodeArray(const QList<ArchiveValue>& elements) {
        const uint64_t uid = reserve();
        Entries entries;
        entries.emplace_back(QStringLiteral("NS.objects"), encodeReferences(elements));
        fill(uid, std::move(entries), {QStringLiteral("NSArray"), QStringLiteral("NSObject")});
        return uid;
    }

    // All keys are encoded before the first value, and both lists follow the order of the entries,
    // because readers pair them by position. In a fresh table {"a": 1, "b": "a"} gives keys 2, 3
    // and values 4, 2.
    uint64_t encodeDictionary(const ArchiveFields& dictionary) {
        const uint64_t uid = reserve();
        std::vector<Node> keys;
        for (const auto& entry : dictionary.entries())
            keys.push_back(builder_.uid(encodeString(entry.first)));
        std::vector<Node> values;
        for (const auto& entry : dictionary.entries())
            values.push_back(builder_.uid(encodeObject(entry.second)));
        Entries entries;
        entries.emplace_back(QStringLiteral("NS.keys"), builder_.array(keys));
        entries.emplace_back(QStringLiteral("NS.objects"), builder_.array(values));
        fill(uid, std::move(entries), {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
        return uid;
    }

    // The fields are encoded as an argument, thus before fill starts, which keeps the class entry
    // behind everything the object refers to.
    uint64_t encodeCustomObject(const ArchiveValue& object) {
        const uint64_t uid = reserve();
        fill(uid, encodeFields(object.fields()), object.classes());
        return uid;
    }

    // NSNull is a single object, archived once.
    uint64_t encodeNull() {
        // 0 means not archived yet; it cannot be a real uid here because entry 0 is $null.
        if (nullUid_ == 0) {
            nullUid_ = reserve();
            fill(nullUid_, {}, {QStringLiteral("NSNull"), QStringLiteral("NSObject")});
        }
        return nullUid_;
    }

    Node encodeReferences(const QList<ArchiveValue>& elements) {
        std::vector<Node> references;
        references.reserve(static_cast<size_t>(elements.size()));
        for (const ArchiveValue& element : elements)
            references.push_back(builder_.uid(encodeObject(element)));
        return builder_.array(references);
    }

    // Needs at least one name. The first name alone is the key, so the chain stored with the first
    // object of a class serves later objects of that name.
    uint64_t classReference(const QStringList& classes) {
        const QString& name = classes.constFirst();
        const auto known = classes_.constFind(name);
        if (known != classes_.constEnd())
            return *known;
        std::vector<Node> chain;
        for (const QString& className : classes)
            chain.push_back(builder_.string(className));
        Entries entries;
        entries.emplace_back(QStringLiteral("$classname"), builder_.string(name));
        entries.emplace_back(QStringLiteral("$classes"), builder_.array(chain));
        const uint64_t uid = append(builder_.dictionary(std::move(entries)));
        classes_.insert(name, uid);
        return uid;
    }

    // Completes an entry made by reserve. The class is looked up only now, so a new class
    // description lands after the object's contents.
    void fill(uint64_t uid, Entries entries, const QStringList& classes) {
        entries.emplace_back(QStringLiteral("$class"), builder_.uid(classReference(classes)));
        // The entry is addressed by index, since the table may have grown and moved since it was
        // reserved.
        objects_[uid] = builder_.dictionary(std::move(entries));
    }

    uint64_t reserve() { return append(Builder::none()); }

    // The uid is the position in the table, so entries must never be removed or reordered while
    // encoding.
    uint64_t append(Node object) {
        objects_.push_back(object);
        return objects_.size() - 1;
    }

    Builder& builder_;
    std::vector<Node> objects_;
    QHash<QString, uint64_t> strings_;
    QHash<QString, uint64_t> urls_;
    QHash<QString, uint64_t> classes_;
    uint64_t nullUid_ = 0;
};

template <typename Builder> QByteArray archiveWith(Builder& builder, const ArchiveFields& topFields) {
    // Both nodes outlive the encoder: they belong to the builder's side, and root takes them in
    // below.
    typename Builder::Node top = Builder::none();
    typename Builder::Node objects = Builder::none();
    {
        // The encoder's tables of strings and URLs go before the bytes are made: for a large
        // archive they are a good part of what it takes at its peak.
        Encoder<Builder> encoder(builder);
        top = encoder.encodeTop(topFields);
        objects = encoder.takeObjects();
    }
    typename Builder::Entries root;
    root.emplace_back(QStringLiteral("$version"), builder.unsignedInteger(100000));
    root.emplace_back(QStringLiteral("$objects"), objects);
    root.emplace_back(QStringLiteral("$archiver"), builder.string(QStringLiteral("NSKeyedArchiver")));
    root.emplace_back(QStringLiteral("$top"), top);
    // The binary layout keeps the order in which root was filled above; the XML layout sorts it.
    return builder.bytes(builder.dictionary(std::move(root)));
}

} // namespace

QByteArray KeyedArchiver::archive(const ArchiveFields& topFields, Format format) {
    if (format == Format::Xml) {
        TreeBuilder builder;
        return archiveWith(builder, topFields);
    }
    BinaryBuilder builder;
    return archiveWith(builder, topFields);
}

} // namespace plovik
