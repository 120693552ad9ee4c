/*
 * Reads a keyed archive back into ArchiveFields, treating its bytes as untrusted. The size and the
 * property list's shape are checked before libplist parses it, then the root's four keys are
 * checked, and Decoder follows references from $top through the object table. Nodes are borrowed
 * from the parsed tree, which must therefore outlive the decoder, while the values produced are
 * copies. A failure anywhere ends the whole decoding with no partial result, and the first fault
 * found becomes the error's text.
 */
#include "platform/KeyedUnarchiver.h"

#include "common/ErrorDomains.h"
#include "platform/PropertyListScanner.h"

#include <QHash>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <vector>

namespace plovik {

namespace {

// Keyed archives are flat (objects refer to each other through the object table), so
// the property list itself never nests deeply; the limits only stop hostile input.
constexpr PropertyListScanner::Limits propertyListLimits{32, 1'000'000};

// Frees the whole tree from its root; nodes taken from it must not be used afterwards.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Gives the uid when the node is a reference in either layout, and nothing otherwise. It does not
// check the uid against the table.
std::optional<uint64_t> referenceOf(plist_t node) {
    uint64_t uid = 0;
    if (plist_get_node_type(node) == PLIST_UID) {
        plist_get_uid_val(node, &uid);
        return uid;
    }
    // XML writes a reference as a dictionary with the single key CF$UID.
    if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
        // The size test above means that a dictionary with CF$UID and another key is not taken for
        // a reference.
        plist_t value = plist_dict_get_item(node, "CF$UID");
        if (value && plist_get_node_type(value) == PLIST_UINT) {
            plist_get_uint_val(value, &uid);
            return uid;
        }
    }
    return std::nullopt;
}

// Copies the text out of the node, so the result stays valid when the node is freed. A node
// without a string gives a null QString.
QString stringOf(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString();
}

// The nodes still belong to the array; the list is valid only while they stay in it.
std::vector<plist_t> arrayItems(plist_t array) {
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(array, &iterator);
    for (plist_t item = nullptr;;) {
        plist_array_next_item(array, iterator, &item);
        // A null item is the only sign that the end was reached.
        if (!item)
            break;
        items.push_back(item);
    }
    // libplist allocates the iterator with malloc and leaves freeing it to the caller.
    std::free(iterator);
    return items;
}

// Calls visit(key, value) for each entry of the dictionary, in its order.
template <typename Visit> void forEachDictionaryItem(plist_t dictionary, Visit visit) {
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        // The key is freed right after the call, so visit must copy it to keep it. It must not
        // remove entries either, as the iterator is still in use.
        if (key && value)
            visit(key, value);
        std::free(key);
        if (!value)
            break;
    }
    std::free(iterator);
}

// A list made in advance, so decoding the values does not run inside an open iterator.
std::vector<std::pair<QString, plist_t>> dictionaryItems(plist_t dictionary) {
    std::vector<std::pair<QString, plist_t>> items;
    items.reserve(plist_dict_get_size(dictionary));
    forEachDictionaryItem(dictionary, [&](const char* key, plist_t value) {
        items.emplace_back(QString::fromUtf8(key), value);
    });
    return items;
}

bool isOneOf(const QString& name, const char* first, const char* second) {
    return name == QLatin1String(first) || name == QLatin1String(second);
}

// Turns the object table into values, each object once: a second reference to an object
// shares the value decoded the first time, and a reference back to an object still being
// decoded is a cycle.
class Decoder {
public:
    // The three tables run in parallel, indexed by uid. Their sizes never change after this.
    explicit Decoder(plist_t objectTable)
        : objects_(arrayItems(objectTable)), states_(objects_.size(), State::Unvisited),
          values_(objects_.size()) {}

    // Starts at depth 0; an object referred to by a top field is then decoded at depth 1. One bad
    // field fails the whole archive.
    std::optional<ArchiveFields> decodeTop(plist_t top) {
        ArchiveFields fields;
        for (const auto& [key, node] : dictionaryItems(top)) {
            std::optional<ArchiveValue> value = decodeValue(node, 0);
            if (!value)
                return std::nullopt;
            fields.set(key, *value);
        }
        return fields;
    }

    // Empty unless decoding failed.
    const QString& fault() const { return fault_; }

private:
    // Active means that the entry's decoding has begun and is still on the call stack; meeting it
    // again in that state reveals a cycle.
    enum class State : unsigned char { Unvisited, Active, Done };

    // Keeps the first fault, which lies closest to the cause. The returned nullopt converts to
    // whichever optional the caller returns.
    std::nullopt_t fail(const QString& fault) {
        if (fault_.isEmpty())
            fault_ = fault;
        return std::nullopt;
    }

    // A value stored under a key or as an element: a reference, or a scalar stored inline.
    std::optional<ArchiveValue> decodeValue(plist_t node, int depth) {
        // Must come before the dictionary test, because a reference in XML is itself a dictionary.
        if (std::optional<uint64_t> uid = referenceOf(node))
            return decodeReference(*uid, depth);
        if (plist_get_node_type(node) == PLIST_ARRAY)
            return decodeInlineArray(node, depth);
        if (plist_get_node_type(node) == PLIST_DICT)
            return fail(QStringLiteral("a dictionary is stored where a value or reference belongs"));
        return decodeScalar(node);
    }

    std::optional<ArchiveValue> decodeScalar(plist_t node) {
        switch (plist_get_node_type(node)) {
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The cast restores negative numbers from their 64-bit pattern: 18446744073709551615
            // becomes -1.
            return ArchiveValue::fromInteger(static_cast<qint64>(value));
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return ArchiveValue::fromBool(value != 0);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return ArchiveValue::fromDouble(value);
        }
        case PLIST_STRING:
            return ArchiveValue::fromString(stringOf(node));
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            // The bytes are copied, as releaseEntry or the end of the parse tree may free the
            // node.
            return ArchiveValue::fromData(QByteArray(bytes, bytes ? static_cast<qsizetype>(length) : 0));
        }
        default:
            return fail(QStringLiteral("a value has an unsupported property list type"));
        }
    }

    // Such an array has no uid and so no state of its own; each level of it counts towards the
    // same nesting limit as objects do.
    std::optional<ArchiveValue> decodeInlineArray(plist_t array, int depth) {
        if (depth >= KeyedUnarchiver::MaxObjectNesting)
            return failTooDeep();
        QList<ArchiveValue> elements;
        for (plist_t item : arrayItems(array)) {
            std::optional<ArchiveValue> element = decodeValue(item, depth + 1);
            if (!element)
                return std::nullopt;
            elements.append(*element);
        }
        return ArchiveValue::fromArray(elements);
    }

    std::nullopt_t failTooDeep() {
        return fail(
            QStringLiteral("objects nest deeper than %1 levels").arg(KeyedUnarchiver::MaxObjectNesting));
    }

    std::optional<ArchiveValue> decodeReference(uint64_t uid, int depth) {
        // Entry 0 is the nil object by convention, so it is answered without looking at the table.
        if (uid == 0)
            return ArchiveValue::null();
        if (uid >= objects_.size())
            return fail(QStringLiteral("object reference %1 is out of range").arg(uid));
        // Tested before the depth, so a shared object that is already decoded can be used again at
        // the deepest level.
        if (states_[uid] == State::Done)
            return values_[uid];
        if (states_[uid] == State::Active)
            return fail(QStringLiteral("object %1 refers back to itself").arg(uid));
        // Limits the recursion, which runs on the call stack. A long chain of distinct objects
        // would pass the cycle test and be stopped only here.
        if (depth >= KeyedUnarchiver::MaxObjectNesting)
            return failTooDeep();
        states_[uid] = State::Active;
        std::optional<ArchiveValue> value = decodeEntry(objects_[uid], depth + 1);
        // The entry stays Active here; that does no harm because the failure ends the whole
        // decoding.
        if (!value)
            return std::nullopt;
        states_[uid] = State::Done;
        // The value is stored before the entry is emptied, since later references can only be
        // answered from here.
        values_[uid] = *value;
        releaseEntry(uid);
        return value;
    }

    // A decoded object is read from its value from now on: the entries of its dictionary go, so
    // that a large archive is not held twice, as a property list and as values. Only archived
    // objects are dictionaries with a $class; class descriptions, which have none, are never done.
    void releaseEntry(uint64_t uid) {
        // The node itself stays in the table, so the pointers in objects_ remain valid; only its
        // contents are freed. Objects still being decoded are not Done, so lists borrowed from
        // them are unaffected.
        plist_t object = objects_[uid];
        if (plist_get_node_type(object) != PLIST_DICT)
            return;
        std::vector<std::string> keys;
        keys.reserve(plist_dict_get_size(object));
        // The keys are collected first because removing entries during the walk would disturb the
        // iterator.
        forEachDictionaryItem(object, [&](const char* key, plist_t) { keys.emplace_back(key); });
        for (const std::string& key : keys)
            plist_dict_remove_item(object, key.c_str());
    }

    // An entry of the object table: a plain string, number or data, or an archived object.
    std::optional<ArchiveValue> decodeEntry(plist_t entry, int depth) {
        // A table entry must be the object itself. Without this test an XML reference would be
        // taken for an instance and blamed for a missing $class.
        if (referenceOf(entry))
            return fail(QStringLiteral("an object table entry is a reference"));
        const plist_type type = plist_get_node_type(entry);
        if (type == PLIST_DICT)
            return decodeInstance(entry, depth);
        if (type == PLIST_ARRAY)
            return fail(QStringLiteral("an object table entry is an array"));
        return decodeScalar(entry);
    }

    // Chooses the decoding by the first class name alone. Names without a case of their own become
    // custom objects that keep their fields and class chain.
    std::optional<ArchiveValue> decodeInstance(plist_t object, int depth) {
        plist_t classNode = plist_dict_get_item(object, "$class");
        if (!classNode)
            return fail(QStringLiteral("an archived object has no $class"));
        std::optional<QStringList> classes = decodeClass(classNode);
        if (!classes)
            return std::nullopt;
        // decodeClass returns at least one name whenever it succeeds.
        const QString& name = classes->constFirst();
        if (name == QLatin1String("NSURL"))
            return decodeUrl(object, depth);
        if (isOneOf(name, "NSArray", "NSMutableArray"))
            return decodeArray(object, depth);
        if (isOneOf(name, "NSDictionary", "NSMutableDictionary"))
            return decodeDictionary(object, depth);
        if (isOneOf(name, "NSString", "NSMutableString"))
            return decodeWrapped(object, "NS.string", ArchiveValue::Type::String, depth);
        if (isOneOf(name, "NSData", "NSMutableData"))
            return decodeWrapped(object, "NS.data", ArchiveValue::Type::Data, depth);
        if (name == QLatin1String("NSNull"))
            return ArchiveValue::null();
        return decodeCustomObject(object, *classes, depth);
    }

    // Gives the class chain, most derived name first. Chains are kept by uid, so objects of one
    // class have it checked only once.
    std::optional<QStringList> decodeClass(plist_t classNode) {
        const std::optional<uint64_t> uid = referenceOf(classNode);
        // Uid 0 is refused too, since nil cannot describe a class.
        if (!uid || *uid == 0 || *uid >= objects_.size())
            return fail(QStringLiteral("an archived object's $class is not a valid reference"));
        const auto known = classes_.constFind(*uid);
        if (known != classes_.constEnd())
            return *known;
        plist_t description = objects_[*uid];
        plist_t nameNode = plist_get_node_type(description) == PLIST_DICT
                               ? plist_dict_get_item(description, "$classname")
                               : nullptr;
        // A missing description dictionary, a missing name and a name of the wrong type all end as
        // an empty name and share one fault.
        const QString name =
            nameNode && plist_get_node_type(nameNode) == PLIST_STRING ? stringOf(nameNode) : QString();
        if (name.isEmpty())
            return fail(QStringLiteral("class description %1 has no $classname").arg(*uid));
        // The name alone is the chain when the description has no $classes.
        QStringList classes{name};
        if (plist_t chain = plist_dict_get_item(description, "$classes")) {
            if (plist_get_node_type(chain) != PLIST_ARRAY)
                return fail(QStringLiteral("class description %1 has an invalid $classes").arg(*uid));
            classes.clear();
            for (plist_t item : arrayItems(chain)) {
                if (plist_get_node_type(item) != PLIST_STRING)
                    return fail(QStringLiteral("class description %1 has an invalid $classes").arg(*uid));
                classes.append(stringOf(item));
            }
            // The chain must begin with $classname; otherwise the name used to choose the decoding
            // could differ from the recorded chain.
            if (classes.isEmpty() || classes.constFirst() != name)
                return fail(QStringLiteral("class description %1 has an invalid $classes").arg(*uid));
        }
        classes_.insert(*uid, classes);
        return classes;
    }

    // The value under key, null when the key is absent.
    std::optional<ArchiveValue> decodeKey(plist_t object, const char* key, int depth) {
        // An absent key and a nil reference give the same result, so callers cannot tell them
        // apart.
        plist_t node = plist_dict_get_item(object, key);
        if (!node)
            return ArchiveValue::null();
        return decodeValue(node, depth);
    }

    std::optional<ArchiveValue> decodeUrl(plist_t object, int depth) {
        const std::optional<ArchiveValue> base = decodeKey(object, "NS.base", depth);
        const std::optional<ArchiveValue> relative = decodeKey(object, "NS.relative", depth);
        // Both parts are decoded before this test; if both fail, the fault of NS.base is reported,
        // as it came first.
        if (!base || !relative)
            return std::nullopt;
        if (!relative->toString() || (!base->isNull() && !base->toUrl()))
            return fail(QStringLiteral("an NSURL has an invalid NS.base or NS.relative"));
        const QUrl relativeUrl(*relative->toString());
        // A base with the path /a/b and the relative text c give the path /a/c. The base may
        // itself be an NSURL with a base, resolved earlier by the same method.
        const QUrl url = base->isNull() ? relativeUrl : base->toUrl()->resolved(relativeUrl);
        if (!url.isValid())
            return fail(QStringLiteral("an NSURL does not hold a valid URL"));
        return ArchiveValue::fromUrl(url);
    }

    // Fails when the list is absent, unlike decodeKey. The elements may be references or inline
    // scalars, and their order is kept, which decodeDictionary relies on.
    std::optional<QList<ArchiveValue>> decodeReferenceList(plist_t object, const char* key, int depth) {
        plist_t list = plist_dict_get_item(object, key);
        if (!list || plist_get_node_type(list) != PLIST_ARRAY)
            return fail(QStringLiteral("a collection has no %1 array").arg(QLatin1String(key)));
        QList<ArchiveValue> values;
        values.reserve(plist_array_get_size(list));
        for (plist_t item : arrayItems(list)) {
            std::optional<ArchiveValue> value = decodeValue(item, depth);
            if (!value)
                return std::nullopt;
            values.append(*value);
        }
        return values;
    }

    std::optional<ArchiveValue> decodeArray(plist_t object, int depth) {
        std::optional<QList<ArchiveValue>> elements = decodeReferenceList(object, "NS.objects", depth);
        if (!elements)
            return std::nullopt;
        return ArchiveValue::fromArray(*elements);
    }

    // Key i belongs to value i, so the two lists must have equal lengths before they are paired.
    std::optional<ArchiveValue> decodeDictionary(plist_t object, int depth) {
        const std::optional<QList<ArchiveValue>> keys = decodeReferenceList(object, "NS.keys", depth);
        if (!keys)
            return std::nullopt;
        const std::optional<QList<ArchiveValue>> values = decodeReferenceList(object, "NS.objects", depth);
        if (!values)
            return std::nullopt;
        if (keys->size() != values->size())
            return fail(QStringLiteral("an NSDictionary has %1 keys for %2 values")
                            .arg(keys->size())
                            .arg(values->size()));
        ArchiveFields entries;
        for (qsizetype i = 0; i < keys->size(); ++i) {
            // Keys are decoded like other values, so their type is known only here; numbers and
            // other non-string keys are refused.
            const std::optional<QString> key = keys->at(i).toString();
            if (!key)
                return fail(QStringLiteral("an NSDictionary key is not a string"));
            entries.set(*key, values->at(i));
        }
        return ArchiveValue::fromDictionary(entries);
    }

    // Unwraps a string or data object to the plain value, so the caller sees no difference from
    // one stored directly in the table.
    std::optional<ArchiveValue> decodeWrapped(plist_t object, const char* key, ArchiveValue::Type type,
                                              int depth) {
        std::optional<ArchiveValue> value = decodeKey(object, key, depth);
        if (!value)
            return std::nullopt;
        // This also catches an absent key, which decodeKey gives as a null value.
        if (value->type() != type)
            return fail(QStringLiteral("an archived object has an invalid %1").arg(QLatin1String(key)));
        return value;
    }

    // Fields keep the order of the dictionary. An absent class chain leaves just the object's own
    // name and no superclasses.
    std::optional<ArchiveValue> decodeCustomObject(plist_t object, const QStringList& classes, int depth) {
        ArchiveFields fields;
        for (const auto& [key, node] : dictionaryItems(object)) {
            // The class is already passed in as classes and must not show up as a field.
            if (key == QLatin1String("$class"))
                continue;
            std::optional<ArchiveValue> value = decodeValue(node, depth);
            if (!value)
                return std::nullopt;
            fields.set(key, *value);
        }
        return ArchiveValue::fromObject(classes.constFirst(), fields, classes.mid(1));
    }

    std::vector<plist_t> objects_;
    std::vector<State> states_;
    std::vector<ArchiveValue> values_;
    QHash<uint64_t, QStringList> classes_;
    QString fault_;
};

// The fault is placed in the middle of a sentence, so faults are written without a capital or a
// full stop.
Error unreadable(const QString& fault) {
    return Error(ErrorDomain::plovik(), PlovikErrorCode::General,
                 QStringLiteral("The keyed archive could not be read: %1.").arg(fault));
}

// Returns the owned tree, or an empty handle with *fault telling why.
PlistHandle parse(const QByteArray& untrusted, QString* fault) {
    // An owned copy ends in a NUL byte, whatever the caller's array was made from.
    const QByteArray bytes(untrusted.constData(), untrusted.size());
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    // These eight bytes open a binary property list; anything else is treated as XML and has to
    // pass the XML check.
    if (bytes.startsWith("bplist00")) {
        // The limits are applied to the raw bytes, before libplist builds any node from them.
        if (!PropertyListScanner::checkBinary(bytes, propertyListLimits, fault))
            return nullptr;
        plist_from_bin(bytes.constData(), length, &root);
    } else {
        if (!PropertyListScanner::checkXml(bytes, propertyListLimits, fault))
            return nullptr;
        plist_from_xml(bytes.constData(), length, &root);
    }
    if (!root)
        *fault = QStringLiteral("the bytes are not a property list");
    return PlistHandle(root);
}

// Confirms what Decoder takes for granted: after true, $objects is an array and $top a dictionary.
// On false, *fault names the first condition that failed.
bool isKeyedArchiveRoot(plist_t root, QString* fault) {
    if (plist_get_node_type(root) != PLIST_DICT) {
        *fault = QStringLiteral("the property list's root is not a dictionary");
        return false;
    }
    plist_t archiver = plist_dict_get_item(root, "$archiver");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING ||
        stringOf(archiver) != QLatin1String("NSKeyedArchiver")) {
        *fault = QStringLiteral("$archiver is not NSKeyedArchiver");
        return false;
    }
    plist_t version = plist_dict_get_item(root, "$version");
    // Stays 0 when $version is absent or not an integer, which the comparison below then refuses.
    uint64_t versionNumber = 0;
    if (version && plist_get_node_type(version) == PLIST_UINT)
        plist_get_uint_val(version, &versionNumber);
    if (versionNumber != 100000) {
        *fault = QStringLiteral("$version is not 100000");
        return false;
    }
    plist_t objects = plist_dict_get_item(root, "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY) {
        *fault = QStringLiteral("$objects is missing or not an array");
        return false;
    }
    plist_t top = plist_dict_get_item(root, "$top");
    if (!top || plist_get_node_type(top) != PLIST_DICT) {
        *fault = QStringLiteral("$top is missing or not a dictionary");
        return false;
    }
    return true;
}

} // namespace

std::optional<ArchiveFields> KeyedUnarchiver::unarchive(const QByteArray& bytes, Error* error) {
    QString fault;
    if (bytes.isEmpty()) {
        setError(error, unreadable(QStringLiteral("there are no bytes")));
        return std::nullopt;
    }
    // Checked before parse, which copies the bytes and passes their length to libplist as 32 bits.
    if (bytes.size() > MaxArchiveBytes) {
        setError(error, unreadable(QStringLiteral("it is larger than %1 bytes").arg(MaxArchiveBytes)));
        return std::nullopt;
    }
    const PlistHandle root = parse(bytes, &fault);
    // The root is examined only if parsing succeeded; whichever step failed has filled in the
    // fault.
    if (!root || !isKeyedArchiveRoot(root.get(), &fault)) {
        setError(error, unreadable(fault));
        return std::nullopt;
    }
    // Declared after root and so destroyed before it. Decoding also empties entries of this tree,
    // which makes it unfit for a second pass.
    Decoder decoder(plist_dict_get_item(root.get(), "$objects"));
    std::optional<ArchiveFields> top = decoder.decodeTop(plist_dict_get_item(root.get(), "$top"));
    // *error is touched only on failure, so a caller must judge by the returned optional.
    if (!top)
        setError(error, unreadable(decoder.fault()));
    return top;
}

} // namespace plovik
