#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace plovik {

class Pasteboard;

enum class DragOperation { None, Copy };

// Decides which dragged or pasted content is taken, and pulls download addresses out of it.
// Addresses are handed back as found; the add sheet checks each line later.
class PKPasteboardExtractor {
public:
    // HTML, URL, rich text, plain text, file URL: what drop targets register for.
    static QStringList acceptedTypes();

    // Copy for ".pkdownload" bundles among dragged files; for anything else that holds files,
    // none; otherwise copy when there is HTML, plain text, a URL or rich text.
    static DragOperation suggestedDragOperation(const Pasteboard& pasteboard);

    // Every address in the HTML anchors, the rich-text links and the plain text of the items;
    // each distinct string once, in no particular order.
    static QStringList findURLsInPasteboard(const Pasteboard& pasteboard);

    // The decoded href values of the anchors in html, in order, duplicates kept.
    static QStringList findURLsInHTML(const QString& html);

    // The file URLs whose path extension is exactly "pkdownload", in pasteboard order.
    static QList<QUrl> findPlovikIncompleteFilesInPasteboard(const Pasteboard& pasteboard);

    static bool hasBundleExtension(const QUrl& url);
};

} // namespace plovik
