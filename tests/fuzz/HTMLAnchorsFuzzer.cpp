// A web page: the anchors found, compared on short pages with what PCRE2 finds for the same
// expression, and the entity decoding of the whole text.
#include "common/Log.h"
#include "input/HTMLAnchorScanner.h"
#include "input/HTMLEntities.h"
#include "input/PKPasteboardExtractor.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

namespace {

void dropLog(plovik::log::Level, const char*, const char*, int, std::string&&) {}

QStringList regexCaptures(const QString& html) {
    static const QRegularExpression anchor(QStringLiteral("(*ANY)<a.*?href=\"(.+?)\".*?>"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList values;
    for (auto it = anchor.globalMatch(html); it.hasNext();)
        values.append(it.next().captured(1));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plovik::log::installSink(&dropLog);
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList values = plovik::HTMLAnchorScanner::hrefValues(html);
    if (html.size() <= 256 && values != regexCaptures(html))
        std::abort();
    (void)plovik::PKPasteboardExtractor::findURLsInHTML(html);

    const QString decoded = plovik::HTMLEntities::stringByDecodingXMLEntities(html);
    // Decoding only ever shortens the text.
    if (decoded.size() > html.size() || (!html.contains(u'&') && decoded != html))
        std::abort();
    return 0;
}
