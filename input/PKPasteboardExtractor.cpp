/*
 * Pulls download addresses and ".pkdownload" bundles out of pasteboard contents, and tells a drop
 * target whether to offer a copy. HTML goes through the anchor scanner and then entity decoding,
 * rich text through RTFLinkReader, and plain text is tried both as one address and as HTML source.
 * The addresses meet in a single set, while bundles are picked separately from the pasteboard's
 * URLs. No state is kept between calls.
 */
#include "PKPasteboardExtractor.h"

#include "common/Log.h"
#include "input/HTMLAnchorScanner.h"
#include "input/HTMLEntities.h"
#include "input/PKStringURL.h"
#include "input/RTFLinkReader.h"
#include "platform/Pasteboard.h"

#include <QSet>

namespace plovik {

QStringList PKPasteboardExtractor::acceptedTypes() {
    return {PasteboardType::html(), PasteboardType::url(), PasteboardType::rtf(),
            PasteboardType::utf8PlainText(), PasteboardType::fileURL()};
}

// A directory URL can end in "/", which would leave an empty last section, so trailing slashes go
// first: "/d/a.iso.pkdownload/" gives the name "a.iso.pkdownload", whose text after the last dot
// matches. Because dot must be above 0, a file called just ".pkdownload" does not count. The
// comparison is case-sensitive.
bool PKPasteboardExtractor::hasBundleExtension(const QUrl& url) {
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && QStringView(name).mid(dot + 1) == u"pkdownload";
}

DragOperation PKPasteboardExtractor::suggestedDragOperation(const Pasteboard& pasteboard) {
    // Files are judged before the text types, because a file drag can offer its URLs as text too
    // and would then be accepted whatever the files are.
    if (pasteboard.canProvideItemConformingTo({PasteboardType::fileURL()})) {
        for (const QUrl& url : pasteboard.urls()) {
            if (hasBundleExtension(url))
                return DragOperation::Copy;
        }
        return DragOperation::None;
    }
    const QStringList textTypes{PasteboardType::html(), PasteboardType::utf8PlainText(),
                                PasteboardType::url(), PasteboardType::rtf()};
    return pasteboard.canProvideItemConformingTo(textTypes) ? DragOperation::Copy : DragOperation::None;
}

QStringList PKPasteboardExtractor::findURLsInHTML(const QString& html) {
    QStringList found = HTMLAnchorScanner::hrefValues(html);
    for (QString& value : found)
        value = HTMLEntities::stringByDecodingXMLEntities(value);
    return found;
}

QStringList PKPasteboardExtractor::findURLsInPasteboard(const Pasteboard& pasteboard) {
    QSet<QString> found;
    const auto addAll = [&found](const QStringList& strings) {
        for (const QString& string : strings)
            found.insert(string);
    };
    if (pasteboard.canProvideItemConformingTo({PasteboardType::html()})) {
        PKLogVerbose("Found HTML");
        for (const PasteboardItem& item : pasteboard.items())
            addAll(findURLsInHTML(item.string(PasteboardType::html()).value_or(QString())));
    }
    if (pasteboard.canProvideItemConformingTo({PasteboardType::rtf()})) {
        PKLogVerbose("Found RTF");
        for (const PasteboardItem& item : pasteboard.items())
            addAll(RTFLinkReader::hyperlinkTargets(item.data(PasteboardType::rtf()).value_or(QByteArray())));
    }
    if (pasteboard.canProvideItemConformingTo({PasteboardType::utf8PlainText()})) {
        PKLogVerbose("Found utf8 plain text");
        for (const PasteboardItem& item : pasteboard.items()) {
            const std::optional<QString> text = item.string(PasteboardType::utf8PlainText());
            if (!text)
                continue;
            // isSupported trims only for its own test; the text is stored whole, with its outer
            // white space and line breaks.
            if (PKStringURL(*text).isSupported())
                found.insert(*text);
            // Plain text can itself be HTML source, so its anchors are read as well; the set
            // absorbs repeats.
            addAll(findURLsInHTML(*text));
        }
    }
    return QStringList(found.begin(), found.end());
}

QList<QUrl> PKPasteboardExtractor::findPlovikIncompleteFilesInPasteboard(const Pasteboard& pasteboard) {
    QList<QUrl> bundles;
    for (const QUrl& url : pasteboard.urls()) {
        if (url.isLocalFile() && hasBundleExtension(url))
            bundles.append(url);
    }
    return bundles;
}

} // namespace plovik
