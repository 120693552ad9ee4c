#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace plovik {

// Builds a binary property list ("bplist00") object by object, without a tree of nodes: each
// object is a few words in a table, so a list of many thousand objects costs little more than its
// bytes. Equal strings, numbers, data and references are one object, as other writers make them.
// A container refers to objects added before it; the object given to bytes() is the root.
class BinaryPropertyListWriter {
public:
    using Ref = uint32_t;

    Ref string(const QString& text);
    Ref unsignedInteger(uint64_t value);
    Ref boolean(bool value);
    Ref real(double value);
    Ref data(const QByteArray& bytes);
    Ref uid(uint64_t value);
    Ref array(const std::vector<Ref>& items);
    // Keys must be strings.
    Ref dictionary(const std::vector<std::pair<Ref, Ref>>& entries);

    QByteArray bytes(Ref root) const;

private:
    enum class Kind : uint8_t { AsciiString, Utf16String, Integer, Bool, Real, Data, Uid, Array, Dictionary };
    struct Object {
        Kind kind;
        uint32_t first; // into bytes_ (strings, data) or refs_ (containers)
        uint32_t count; // bytes, UTF-16 units, items or entries
        uint64_t value; // integers, booleans, reals (their bits) and references
    };

    Ref add(const Object& object);
    Ref scalar(Kind kind, uint64_t value, QHash<uint64_t, Ref>& known);
    void writeObject(QByteArray& out, const Object& object, unsigned refSize) const;

    std::vector<Object> objects_;
    QByteArray bytes_;
    std::vector<Ref> refs_;
    QHash<QString, Ref> strings_;
    QHash<QByteArray, Ref> datas_;
    QHash<uint64_t, Ref> integers_;
    QHash<uint64_t, Ref> reals_;
    QHash<uint64_t, Ref> uids_;
    QHash<uint64_t, Ref> bools_;
};

} // namespace plovik
