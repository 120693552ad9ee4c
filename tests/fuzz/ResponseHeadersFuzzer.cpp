// Feeds arbitrary bytes, split into lines, as the header of a response to the probe: every
// server can send any header. The probe must keep only well-formed lines and derive a file name
// that stays inside the download folder.
#include "common/Log.h"
#include "engine/CurlScout.h"
#include "engine/HeaderLine.h"

#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {
void dropLog(plovik::log::Level, const char*, const char*, int, std::string&&) {}

void requireSafeFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plovik;
    log::installSink(&dropLog);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CurlScout scout(QUrl(QStringLiteral("http://127.0.0.1/files/name.bin")));
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (const std::optional<HeaderLine> line = HeaderLine::parse(bytes.sliced(start, end - start))) {
            // A name is a token before the first colon; a value may hold colons but no white
            // space at its ends.
            if (line->name.isEmpty() || line->name.contains(u':') ||
                std::any_of(line->name.begin(), line->name.end(), [](QChar c) { return c.isSpace(); }) ||
                line->value != line->value.trimmed())
                std::abort();
            scout.writeHeader(line->name, line->value);
        }
        start = end + 1;
    }
    (void)scout.supportsMultipartDownloads();
    (void)scout.isHTMLPage();
    (void)scout.recommendedExtension();
    requireSafeFileName(scout.suggestedFilename());
    return 0;
}
