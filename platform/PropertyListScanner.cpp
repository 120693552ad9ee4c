/*
 * Measures how deep and how large the tree of a property list would be, without building it. For
 * binary input, BinaryObjectTable first verifies the trailer, then BinaryShapeWalk asks it for the
 * references of each object it reaches and sums heights and node counts from the leaves up. The
 * table's later bounds checks rest on the trailer fields, so readTrailer must succeed before
 * references is called. XML input is scanned from one '<' to the next, counting elements and open
 * tags. The first refusal ends the check, worded through fail.
 */
#include "platform/PropertyListScanner.h"

#include "common/PercentDecoding.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace plovik {

namespace {

// Returns false in every case, so that a check can refuse and describe the fault in one statement;
// fault may be null.
bool fail(QString* fault, const QString& text) {
    if (fault)
        *fault = text;
    return false;
}

// The object table of a binary property list, as far as references between objects go.
class BinaryObjectTable {
public:
    // Keeps a bare pointer into bytes, which must outlive the table and stay unmodified.
    explicit BinaryObjectTable(const QByteArray& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())),
          size_(static_cast<uint64_t>(bytes.size())) {}

    bool readTrailer(qint64 maxObjects, QString* fault) {
        constexpr uint64_t headerSize = 8;
        constexpr uint64_t trailerSize = 32;
        if (size_ < headerSize + trailerSize)
            return fail(fault, QStringLiteral("the binary property list is truncated"));
        const unsigned char* trailer = data_ + size_ - trailerSize;
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        objectCount_ = readNumber(trailer + 8, 8);
        topObject_ = readNumber(trailer + 16, 8);
        tableOffset_ = readNumber(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            return fail(fault, QStringLiteral("the binary property list has invalid offset sizes"));
        // Bounded before the count is multiplied below and before the walk allocates three arrays
        // with an entry per object.
        if (objectCount_ == 0 || objectCount_ > static_cast<uint64_t>(maxObjects))
            return fail(fault, QStringLiteral("the binary property list has too many objects"));
        if (topObject_ >= objectCount_)
            return fail(fault, QStringLiteral("the binary property list's top object is out of range"));
        const uint64_t tableEnd = size_ - trailerSize;
        // The offset is compared with tableEnd before the subtraction, which would otherwise wrap
        // around. Three objects with 2-byte offsets need 6 bytes between tableOffset_ and the
        // trailer.
        if (tableOffset_ < headerSize || tableOffset_ > tableEnd ||
            objectCount_ * offsetSize_ > tableEnd - tableOffset_)
            return fail(fault, QStringLiteral("the binary property list's offset table is out of range"));
        return true;
    }

    uint64_t objectCount() const { return objectCount_; }
    uint64_t topObject() const { return topObject_; }

    // The objects that object refers to (keys and values of a dictionary, elements of an
    // array or set); empty for scalars.
    bool references(uint64_t object, std::vector<uint64_t>& result, QString* fault) const {
        result.clear();
        // The caller must pass an object below objectCount_; readTrailer has made sure that the
        // table entries up to there lie within the data.
        const uint64_t offset = readNumber(data_ + tableOffset_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_)
            return fail(fault, QStringLiteral("a binary property list object lies outside the object area"));
        const unsigned char marker = data_[offset];
        const unsigned type = marker >> 4;
        const bool isDictionary = type == 0xD;
        if (type != 0xA && type != 0xB && type != 0xC && !isDictionary)
            return true;

        uint64_t position = offset + 1;
        uint64_t count = marker & 0x0F;
        // A low nibble of 0xF means that the count follows as an integer object, whose own low
        // nibble is the power of two of its size. The bytes AF 10 14 give lengthSize 1 and count
        // 20, and position ends up 3 past offset.
        if (count == 0x0F) {
            if (position >= tableOffset_ || (data_[position] >> 4) != 0x1 || (data_[position] & 0x0F) > 3)
                return fail(fault, QStringLiteral("a binary property list container has an invalid length"));
            const unsigned lengthSize = 1u << (data_[position] & 0x0F);
            if (position + 1 + lengthSize > tableOffset_)
                return fail(fault, QStringLiteral("a binary property list container is truncated"));
            count = readNumber(data_ + position + 1, lengthSize);
            position += 1 + lengthSize;
        }
        const uint64_t available = (tableOffset_ - position) / referenceSize_;
        const uint64_t referenceCount = isDictionary ? count * 2 : count;
        // count is tested by itself too, because doubling can wrap: a dictionary count of 2^63
        // gives a referenceCount of 0. Both tests come before reserve, so the memory asked for is
        // bounded by the size of the file.
        if (count > available || referenceCount > available)
            return fail(fault, QStringLiteral("a binary property list container is truncated"));
        result.reserve(referenceCount);
        for (uint64_t i = 0; i < referenceCount; ++i) {
            const uint64_t reference = readNumber(data_ + position + i * referenceSize_, referenceSize_);
            // The walk indexes its arrays with these numbers unchecked, so none may reach
            // objectCount_.
            if (reference >= objectCount_)
                return fail(fault, QStringLiteral("a binary property list reference is out of range"));
            // A dictionary stores its key references first and its value references after them, so
            // only the first count entries must be strings.
            if (isDictionary && i < count && !isKey(reference))
                return fail(fault, QStringLiteral("a binary property list dictionary key is not a string"));
            result.push_back(reference);
        }
        return true;
    }

private:
    // libplist takes any object as a dictionary key and later reads it as a C string, so
    // keys must be strings (ASCII or UTF-16) without a NUL character.
    bool isKey(uint64_t object) const {
        const uint64_t offset = readNumber(data_ + tableOffset_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_)
            return false;
        const unsigned type = data_[offset] >> 4;
        if (type != 0x5 && type != 0x6)
            return false;
        uint64_t position = offset + 1;
        uint64_t length = data_[offset] & 0x0F;
        if (length == 0x0F) {
            if (position >= tableOffset_ || (data_[position] >> 4) != 0x1 || (data_[position] & 0x0F) > 3)
                return false;
            const unsigned lengthSize = 1u << (data_[position] & 0x0F);
            if (position + 1 + lengthSize > tableOffset_)
                return false;
            length = readNumber(data_ + position + 1, lengthSize);
            position += 1 + lengthSize;
        }
        const uint64_t unitSize = type == 0x6 ? 2 : 1;
        // Dividing the space left, rather than multiplying length, keeps a huge length from
        // overflowing. For UTF-16, length counts 2-byte units.
        if (length > (tableOffset_ - position) / unitSize)
            return false;
        for (uint64_t unit = 0; unit < length; ++unit) {
            // A UTF-16 unit is read whole, as one zero byte is normal there: 'A' is 00 41. An
            // empty key passes.
            if (readNumber(data_ + position + unit * unitSize, static_cast<unsigned>(unitSize)) == 0)
                return false;
        }
        return true;
    }

    // Reads big-endian, so 01 02 gives 258. Callers check the bounds, and size is at most 8, or
    // the first bytes would be shifted out.
    static uint64_t readNumber(const unsigned char* bytes, unsigned size) {
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }

    const unsigned char* data_;
    uint64_t size_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t topObject_ = 0;
    uint64_t tableOffset_ = 0;
};

// Walks the objects reachable from the top once each (depth first, without recursion) and
// measures the height and the size of the tree the parser would build from them.
class BinaryShapeWalk {
public:
    BinaryShapeWalk(const BinaryObjectTable& table, const PropertyListScanner::Limits& limits)
        : table_(table), limits_(limits), state_(table.objectCount(), State::Unvisited),
          height_(table.objectCount(), 0), nodes_(table.objectCount(), 0) {}

    bool run(QString* fault) {
        if (!enter(table_.topObject(), fault))
            return false;
        while (!stack_.empty()) {
            // This reference holds only until stack_ changes: enter may reallocate the vector and
            // pop_back destroys the frame. Hence the continue after enter and the copy of object
            // before the pop.
            Frame& frame = stack_.back();
            if (frame.next < frame.references.size()) {
                const uint64_t child = frame.references[frame.next++];
                if (state_[child] == State::Active)
                    return fail(fault, QStringLiteral("the binary property list refers to itself"));
                // A shared object is measured once but added for each reference to it, as the
                // parser would copy it. If each array holds the next one twice, a scalar of 1 node
                // makes parents of 3, 7 and 15 nodes.
                if (state_[child] == State::Done) {
                    if (!account(frame, child, fault))
                        return false;
                    continue;
                }
                // The stack holds the path from the top object, scalars included. This stops a
                // deep chain early but misses finished objects reached again by a longer path;
                // account catches those through their height.
                if (static_cast<int>(stack_.size()) >= limits_.maxNesting)
                    return fail(fault, QStringLiteral("the property list nests too deeply"));
                if (!enter(child, fault))
                    return false;
                continue;
            }
            const uint64_t object = frame.object;
            height_[object] = frame.height + 1;
            nodes_[object] = frame.nodes + 1;
            state_[object] = State::Done;
            stack_.pop_back();
            if (!stack_.empty() && !account(stack_.back(), object, fault))
                return false;
        }
        return true;
    }

private:
    // Active objects are on the stack, so meeting one again means a cycle. The height_ and nodes_
    // entries are meaningful only for Done objects.
    enum class State : unsigned char { Unvisited, Active, Done };

    struct Frame {
        uint64_t object;
        std::vector<uint64_t> references;
        size_t next = 0;
        int height = 0;
        uint64_t nodes = 0;
    };

    bool enter(uint64_t object, QString* fault) {
        Frame frame{object, {}, 0, 0, 0};
        if (!table_.references(object, frame.references, fault))
            return false;
        state_[object] = State::Active;
        stack_.push_back(std::move(frame));
        return true;
    }

    bool account(Frame& parent, uint64_t child, QString* fault) {
        parent.height = std::max(parent.height, height_[child]);
        parent.nodes += nodes_[child];
        // The parent itself is not counted yet, hence >= here and below. With maxNodes 100, 99
        // nodes under the parent pass and 100 are refused. Checking after each child also keeps
        // the sum far from overflow.
        if (parent.height >= limits_.maxNesting)
            return fail(fault, QStringLiteral("the property list nests too deeply"));
        if (parent.nodes >= static_cast<uint64_t>(limits_.maxNodes))
            return fail(fault, QStringLiteral("the property list has too many values"));
        return true;
    }

    // Both references must outlive the walk.
    const BinaryObjectTable& table_;
    const PropertyListScanner::Limits& limits_;
    std::vector<State> state_;
    std::vector<int> height_;
    std::vector<uint64_t> nodes_;
    std::vector<Frame> stack_;
};

// Skips from position to just past terminator; false when the document ends first.
bool skipPast(const QByteArray& bytes, qsizetype& position, const char* terminator) {
    // On failure position stays where it was.
    const qsizetype found = bytes.indexOf(terminator, position);
    if (found < 0)
        return false;
    position = found + static_cast<qsizetype>(qstrlen(terminator));
    return true;
}

// A digit too large for the base ends the number, as any other character does.
int digitValue(char character, bool hex) {
    const int value = hexDigitValue(character);
    return value < (hex ? 16 : 10) ? value : -1;
}

// XML allows neither NUL characters nor references to them (or to values beyond Unicode),
// and libplist would cut keys and strings short at one.
bool hasNulCharacter(const QByteArray& bytes) {
    if (bytes.contains('\0'))
        return true;
    for (qsizetype position = 0; (position = bytes.indexOf("&#", position)) >= 0;) {
        position += 2;
        const bool hex = position < bytes.size() && (bytes.at(position) | 0x20) == 'x';
        if (hex)
            ++position;
        uint64_t value = 0;
        qsizetype digits = 0;
        for (; position < bytes.size(); ++position, ++digits) {
            const int digit = digitValue(bytes.at(position), hex);
            if (digit < 0)
                break;
            // Capped just above the last Unicode value, so that a long run of digits cannot wrap
            // around to a permitted one. Further digits leave it at the cap, while leading zeros
            // stay harmless.
            value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(digit), 0x110000);
        }
        // "&#0;" and "&#x110000;" are refused; "&#;" has no digits and is left to the parser.
        if (digits > 0 && (value == 0 || value > 0x10FFFF))
            return true;
    }
    return false;
}

} // namespace

bool PropertyListScanner::checkBinary(const QByteArray& bytes, const Limits& limits, QString* fault) {
    BinaryObjectTable table(bytes);
    // maxNodes also limits the objects stored in the file, including those the top object never
    // reaches.
    if (!table.readTrailer(limits.maxNodes, fault))
        return false;
    return BinaryShapeWalk(table, limits).run(fault);
}

bool PropertyListScanner::checkXml(const QByteArray& bytes, const Limits& limits, QString* fault) {
    const QString truncated = QStringLiteral("the XML property list is cut off");
    if (hasNulCharacter(bytes))
        return fail(fault, QStringLiteral("the XML property list contains a NUL character"));
    int depth = 0;
    qint64 elements = 0;
    qsizetype position = 0;
    while ((position = bytes.indexOf('<', position)) >= 0) {
        // A view without a copy; copying the remainder at each '<' would make the scan quadratic.
        const QByteArray rest =
            QByteArray::fromRawData(bytes.constData() + position, bytes.size() - position);
        if (rest.startsWith("<!--")) {
            // Steps over the opening first, so that its own dashes cannot serve as part of the
            // terminator in "<!-->".
            position += 4;
            if (!skipPast(bytes, position, "-->"))
                return fail(fault, truncated);
        } else if (rest.startsWith("<![CDATA[")) {
            if (!skipPast(bytes, position, "]]>"))
                return fail(fault, truncated);
        } else if (rest.startsWith("<?")) {
            if (!skipPast(bytes, position, "?>"))
                return fail(fault, truncated);
        } else if (rest.startsWith("<!")) {
            // Must come after the comment and CDATA branches, whose openings also start with "<!"
            // but whose content may hold '>' and tags that are not elements.
            if (!skipPast(bytes, position, ">"))
                return fail(fault, truncated);
        } else if (rest.startsWith("</")) {
            // Only the number of open elements is tracked; names are not compared.
            if (--depth < 0)
                return fail(fault, QStringLiteral("the XML property list closes an element it never opened"));
            if (!skipPast(bytes, position, ">"))
                return fail(fault, truncated);
        } else {
            const qsizetype end = bytes.indexOf('>', position);
            if (end < 0)
                return fail(fault, truncated);
            if (++elements > limits.maxNodes)
                return fail(fault, QStringLiteral("the property list has too many values"));
            // A self-closing tag counts as an element but has no end tag to lower depth again, so
            // the && leaves depth alone. "<array><true/></array>" gives 2 elements and a depth of
            // 1.
            if (bytes.at(end - 1) != '/' && ++depth > limits.maxNesting)
                return fail(fault, QStringLiteral("the property list nests too deeply"));
            position = end + 1;
        }
    }
    return true;
}

} // namespace plovik
