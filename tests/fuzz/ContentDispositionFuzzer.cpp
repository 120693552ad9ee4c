// Feeds arbitrary text as a Content-Disposition value, which any server sets. The name it gives
// is only a suggestion: after cleaning, it must never leave the download folder.
#include "common/Log.h"
#include "engine/CurlScout.h"

#include <cstdint>
#include <cstdlib>

namespace {
void dropLog(plovik::log::Level, const char*, const char*, int, std::string&&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plovik;
    log::installSink(&dropLog);
    const QString disposition = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = CurlScout::fileNameInContentDisposition(disposition);
    if (name.size() > disposition.size())
        std::abort();
    // A quoted name may hold an escaped quote; the cleaned one holds none.
    const QString cleaned = CurlScout::sanitizeFilename(name);
    if (cleaned == u"." || cleaned == u".." || cleaned.contains(u'/') || cleaned.contains(QChar(0)) ||
        cleaned.contains(u'"'))
        std::abort();
    return 0;
}
