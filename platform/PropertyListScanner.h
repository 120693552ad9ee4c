#pragma once

#include <QByteArray>
#include <QString>

namespace plovik {

// Looks at the bytes of a property list before the parser sees them. libplist's parser (and
// plist_free) recurse once per nesting level and its binary parser copies an object for
// every reference to it, so hostile input could exhaust the stack or the memory; these checks
// refuse such input first. They follow the structure only as far as the limits require:
// the parser still validates everything else.
class PropertyListScanner {
public:
    struct Limits {
        int maxNesting;  // containers inside containers, the root included
        qint64 maxNodes; // values of the parsed tree (binary: with shared objects copied)
    };

    // bytes must be a binary property list ("bplist00"). False with the fault described in
    // *fault when its trailer or object table is malformed, it has a reference cycle, or it
    // exceeds the limits.
    static bool checkBinary(const QByteArray& bytes, const Limits& limits, QString* fault);

    // False when the elements of an XML document nest deeper or are more than the limits
    // allow, or when its markup is cut off.
    static bool checkXml(const QByteArray& bytes, const Limits& limits, QString* fault);
};

} // namespace plovik
