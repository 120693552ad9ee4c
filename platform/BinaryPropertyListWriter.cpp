/*
 * Collects the objects of a property list in flat tables and encodes them in one go at the end.
 * Each adding method puts a record in objects_ and returns its index as the Ref; text and data go
 * to bytes_, the members of containers to refs_, and the record holds where they start and how
 * many there are. bytes() then writes the header, the objects in the order they were added, the
 * table of their offsets and the trailer. Encoding has to wait until then because the width of a
 * reference depends on the final number of objects.
 */
#include "platform/BinaryPropertyListWriter.h"

#include <cstring>

namespace plovik {

namespace {

// The fewest of 1, 2, 4 or 8 bytes that hold value.
unsigned bytesFor(uint64_t value) {
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

// The format stores a length as a power of two, so 4 bytes become 2; a size other than 1, 2 or 4
// counts as 8.
unsigned log2Of(unsigned size) {
    return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
}

void appendBigEndian(QByteArray& out, uint64_t value, unsigned size) {
    for (unsigned i = size; i > 0; --i)
        out.append(static_cast<char>((value >> (8 * (i - 1))) & 0xFF));
}

// A marker with its count: in the low four bits below 15, else as an integer object after it.
void appendMarker(QByteArray& out, unsigned type, uint64_t count) {
    // With type 5, a count of 14 gives 5E, 15 gives 5F 10 0F and 300 gives 5F 11 01 2C. A low half
    // of 15 announces the separate count, so 15 itself can no longer be written in the short form.
    if (count < 15) {
        out.append(static_cast<char>((type << 4) | count));
        return;
    }
    out.append(static_cast<char>((type << 4) | 0x0F));
    const unsigned size = bytesFor(count);
    out.append(static_cast<char>(0x10 | log2Of(size)));
    appendBigEndian(out, count, size);
}

} // namespace

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::add(const Object& object) {
    objects_.push_back(object);
    return static_cast<Ref>(objects_.size() - 1);
}

// known must be the table that belongs to kind. With one table for all kinds, the integer 1, the
// boolean true and the reference 1 would collapse into a single object.
BinaryPropertyListWriter::Ref BinaryPropertyListWriter::scalar(Kind kind, uint64_t value,
                                                               QHash<uint64_t, Ref>& known) {
    const auto found = known.constFind(value);
    if (found != known.constEnd())
        return *found;
    const Ref ref = add({kind, 0, 0, value});
    known.insert(value, ref);
    return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::string(const QString& text) {
    const auto found = strings_.constFind(text);
    if (found != strings_.constEnd())
        return *found;
    // One character outside ASCII turns the whole string into UTF-16: "aé" is stored as 00 61 00
    // E9 with a count of 2. A character beyond U+FFFF counts as two units.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const auto first = static_cast<uint32_t>(bytes_.size());
    Ref ref = 0;
    if (ascii) {
        bytes_.append(text.toLatin1());
        ref = add({Kind::AsciiString, first, static_cast<uint32_t>(text.size()), 0});
    } else {
        for (QChar c : text)
            appendBigEndian(bytes_, c.unicode(), 2);
        ref = add({Kind::Utf16String, first, static_cast<uint32_t>(text.size()), 0});
    }
    strings_.insert(text, ref);
    return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::unsignedInteger(uint64_t value) {
    return scalar(Kind::Integer, value, integers_);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::boolean(bool value) {
    return scalar(Kind::Bool, value ? 1 : 0, bools_);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::real(double value) {
    uint64_t bits = 0;
    // Reals are told apart by their bits, so 0.0 and -0.0 remain two objects although they compare
    // equal.
    std::memcpy(&bits, &value, sizeof bits);
    return scalar(Kind::Real, bits, reals_);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::uid(uint64_t value) {
    return scalar(Kind::Uid, value, uids_);
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::data(const QByteArray& bytes) {
    const auto found = datas_.constFind(bytes);
    if (found != datas_.constEnd())
        return *found;
    const auto first = static_cast<uint32_t>(bytes_.size());
    bytes_.append(bytes);
    const Ref ref = add({Kind::Data, first, static_cast<uint32_t>(bytes.size()), 0});
    datas_.insert(bytes, ref);
    return ref;
}

// Containers are not looked up for duplicates: two calls with the same items give two objects.
BinaryPropertyListWriter::Ref BinaryPropertyListWriter::array(const std::vector<Ref>& items) {
    const auto first = static_cast<uint32_t>(refs_.size());
    refs_.insert(refs_.end(), items.begin(), items.end());
    return add({Kind::Array, first, static_cast<uint32_t>(items.size()), 0});
}

BinaryPropertyListWriter::Ref
BinaryPropertyListWriter::dictionary(const std::vector<std::pair<Ref, Ref>>& entries) {
    const auto first = static_cast<uint32_t>(refs_.size());
    // The format wants all keys before all values, in matching order: the pairs (1, 2) and (3, 4)
    // are stored as 1, 3, 2, 4. The count stays 2, the number of pairs, which is why writeObject()
    // doubles it.
    for (const auto& entry : entries)
        refs_.push_back(entry.first);
    for (const auto& entry : entries)
        refs_.push_back(entry.second);
    return add({Kind::Dictionary, first, static_cast<uint32_t>(entries.size()), 0});
}

void BinaryPropertyListWriter::writeObject(QByteArray& out, const Object& object, unsigned refSize) const {
    switch (object.kind) {
    case Kind::AsciiString:
        appendMarker(out, 0x5, object.count);
        out.append(bytes_.constData() + object.first, object.count);
        break;
    case Kind::Utf16String:
        appendMarker(out, 0x6, object.count);
        // The marker counts UTF-16 units, but each takes two bytes in bytes_.
        out.append(bytes_.constData() + object.first, 2 * static_cast<qsizetype>(object.count));
        break;
    case Kind::Data:
        appendMarker(out, 0x4, object.count);
        out.append(bytes_.constData() + object.first, object.count);
        break;
    case Kind::Integer:
        if (object.value > static_cast<uint64_t>(INT64_MAX)) {
            // Eight-byte integers are signed: larger ones take sixteen bytes.
            out.append(static_cast<char>(0x14));
            // The zero upper half keeps the number positive; written in eight bytes, 2^63 would be
            // read as negative.
            appendBigEndian(out, 0, 8);
            appendBigEndian(out, object.value, 8);
        } else {
            const unsigned size = bytesFor(object.value);
            out.append(static_cast<char>(0x10 | log2Of(size)));
            appendBigEndian(out, object.value, size);
        }
        break;
    case Kind::Bool:
        out.append(static_cast<char>(object.value ? 0x09 : 0x08));
        break;
    case Kind::Real:
        out.append(static_cast<char>(0x23));
        appendBigEndian(out, object.value, 8);
        break;
    case Kind::Uid: {
        const unsigned size = bytesFor(object.value);
        // Unlike the integer marker, this one holds the size less one, not its power of two: 300
        // becomes 81 01 2C.
        out.append(static_cast<char>(0x80 | (size - 1)));
        appendBigEndian(out, object.value, size);
        break;
    }
    case Kind::Array:
    case Kind::Dictionary: {
        const bool isArray = object.kind == Kind::Array;
        appendMarker(out, isArray ? 0xA : 0xD, object.count);
        const uint32_t refs = isArray ? object.count : 2 * object.count;
        for (uint32_t i = 0; i < refs; ++i)
            appendBigEndian(out, refs_[object.first + i], refSize);
        break;
    }
    }
}

QByteArray BinaryPropertyListWriter::bytes(Ref root) const {
    const uint64_t count = objects_.size();
    // The width follows the highest index, not the count: 256 objects still fit one-byte
    // references, 257 need two.
    const unsigned refSize = bytesFor(count == 0 ? 0 : count - 1);
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& object : objects_) {
        offsets.push_back(static_cast<uint64_t>(out.size()));
        writeObject(out, object, refSize);
    }
    const auto tableOffset = static_cast<uint64_t>(out.size());
    // Offsets only grow, so the last one decides the width for the whole table.
    const unsigned offsetSize = bytesFor(offsets.empty() ? 0 : offsets.back());
    out.reserve(out.size() + static_cast<qsizetype>(offsets.size() * offsetSize) + 32);
    for (uint64_t offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The trailer is exactly 32 bytes, which readers locate from the end of the data: six zeros,
    // the two widths, then the object count, the root index and the table offset in eight bytes
    // each.
    out.append(QByteArray(6, '\0'));
    out.append(static_cast<char>(offsetSize));
    out.append(static_cast<char>(refSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, root, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

} // namespace plovik
