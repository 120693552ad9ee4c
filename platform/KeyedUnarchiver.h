#pragma once

#include "common/Error.h"
#include "platform/ArchiveFields.h"

#include <QByteArray>
#include <optional>

namespace plovik {

// Reads keyed archives written by Apple's NSKeyedArchiver or by KeyedArchiver, as XML or
// binary property lists, into their top-level fields.
//
//   Error error;
//   std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(bytes, &error);
//   if (!top)
//       return fail(error);
//   std::optional<qint64> size = top->integer("fileSize");
//   for (const ArchiveValue& handle : top->array("easyHandles").value_or(QList<ArchiveValue>{}))
//       if (std::optional<ArchiveFields> fields = handle.toObject("CurlEasy"))
//           ... fields->integer("lowerBound") ...
//
// What comes out: NSURL as a URL (its relative part resolved against its base), NSArray and
// NSMutableArray as arrays, NSDictionary and NSMutableDictionary (with string keys) as
// dictionaries, NSString, NSMutableString, NSData and NSMutableData as strings and data,
// NSNumber as numbers, NSNull and nil as null, and any other class as an object with its
// class chain and fields. Objects referred to more than once are decoded once and shared.
//
// Input may be hostile: anything that is not such an archive (truncated or wrong bytes,
// wrong "$archiver" or "$version", no "$top", references out of range, reference cycles,
// values of the wrong type, nesting or sizes beyond fixed limits) answers std::nullopt and an
// error of the domain ErrorDomain::plovik(), code 0, whose description names the fault.
class KeyedUnarchiver {
public:
    static constexpr qsizetype MaxArchiveBytes = 16 * 1024 * 1024;
    static constexpr int MaxObjectNesting = 64;

    static std::optional<ArchiveFields> unarchive(const QByteArray& bytes, Error* error = nullptr);
};

} // namespace plovik
