// Feeds arbitrary bytes to the keyed archive decoder. Anything it reads must be writable
// again in both formats, and what the archiver writes must always read back.
#include "common/ErrorDomains.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plovik;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Error error;
    const std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(bytes, &error);
    if (!top) {
        if (!error.is(ErrorDomain::plovik(), 0) || error.description().isEmpty())
            std::abort();
        return 0;
    }
    for (KeyedArchiver::Format format : {KeyedArchiver::Format::Xml, KeyedArchiver::Format::Binary}) {
        if (!KeyedUnarchiver::unarchive(KeyedArchiver::archive(*top, format)))
            std::abort();
    }
    return 0;
}
