#pragma once

#include "platform/ArchiveFields.h"

#include <QByteArray>

namespace plovik {

// Writes keyed archives in the layout of Apple's NSKeyedArchiver (readable by
// NSKeyedUnarchiver): a property list whose root holds "$archiver", "$version" 100000,
// "$top" with the given fields and "$objects", the table of archived objects.
//
//   ArchiveFields handle{{"URL", ArchiveValue::fromUrl(url)},
//                        {"lowerBound", ArchiveValue::fromInteger(0)}};
//   ArchiveFields top{{"URL", ArchiveValue::fromUrl(url)},
//                     {"fileSize", ArchiveValue::fromInteger(size)},
//                     {"easyHandles", ArchiveValue::fromArray({ArchiveValue::fromObject("CurlEasy",
//                     handle)})}};
//   QByteArray xml = KeyedArchiver::archive(top, KeyedArchiver::Format::Xml);
//
// How values are stored: integers, booleans and doubles given as fields (of the top level or
// of an object) are stored inline, as encodeInt64:/encodeBool:/encodeDouble:forKey: do;
// inside arrays and dictionaries they are NSNumbers. Strings and data are plain entries of
// "$objects"; URLs are NSURL (NS.base, NS.relative), arrays NSArray, dictionaries
// NSDictionary; a null field is the nil reference, a null element an NSNull. Objects record
// their class chain; each class is stored once.
class KeyedArchiver {
public:
    enum class Format { Xml, Binary };

    // The archive of the top-level fields; empty only if the property list writer fails.
    static QByteArray archive(const ArchiveFields& topFields, Format format);
};

} // namespace plovik
