/*
 * Turns the MIME data of a drop or clipboard into items that each map type names to bytes, and
 * answers questions about them. fromMimeData fills the items; canProvideItemConformingTo and urls
 * then read them without needing the MIME data again.
 */
#include "Pasteboard.h"

#include <QMimeData>
#include <QStringDecoder>

namespace plovik {

namespace {

// Firefox writes text/x-moz-url as UTF-16 ("address\ntitle"); other programs as UTF-8.
QString mozURLText(const QByteArray& data) {
    // ASCII characters have a zero high byte in UTF-16, so "ab" arrives as 61 00 62 00: an even
    // size with zero bytes in it. Plain UTF-8 text holds no zero byte.
    const bool looksUTF16 = data.size() % 2 == 0 && data.contains('\0');
    if (!looksUTF16)
        return QString::fromUtf8(data);
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(data);
}

// Returns the data of the first format present, in the order listed, or empty data when none is.
QByteArray richTextData(const QMimeData& mime) {
    for (const char* format : {"text/rtf", "application/rtf", "text/richtext"}) {
        if (mime.hasFormat(QString::fromLatin1(format)))
            return mime.data(QString::fromLatin1(format));
    }
    return {};
}

} // namespace

void PasteboardItem::setData(const QString& type, const QByteArray& data) {
    // Replacing an existing entry keeps one entry per type, so data() can stop at the first match,
    // and the order of types() stays that of first insertion.
    for (auto& entry : content_) {
        if (entry.first == type) {
            entry.second = data;
            return;
        }
    }
    content_.append({type, data});
}

void PasteboardItem::setString(const QString& type, const QString& text) {
    setData(type, text.toUtf8());
}

bool PasteboardItem::hasType(const QString& type) const {
    return data(type).has_value();
}

QStringList PasteboardItem::types() const {
    QStringList names;
    for (const auto& entry : content_)
        names.append(entry.first);
    return names;
}

std::optional<QByteArray> PasteboardItem::data(const QString& type) const {
    for (const auto& entry : content_) {
        if (entry.first == type)
            return entry.second;
    }
    return std::nullopt;
}

std::optional<QString> PasteboardItem::string(const QString& type) const {
    std::optional<QByteArray> bytes = data(type);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

Pasteboard::Pasteboard(QList<PasteboardItem> items) : items_(std::move(items)) {}

Pasteboard Pasteboard::fromMimeData(const QMimeData& mime) {
    PasteboardItem first;
    if (mime.hasHtml())
        first.setString(PasteboardType::html(), mime.html());
    const QByteArray rtf = richTextData(mime);
    if (!rtf.isEmpty())
        first.setData(PasteboardType::rtf(), rtf);
    if (mime.hasText())
        first.setString(PasteboardType::utf8PlainText(), mime.text());

    // The first URL joins the item that already holds the HTML, rich text and plain text; each
    // further URL gets a new item. HTML with two URLs gives two items: HTML and the first URL,
    // then the second URL alone.
    QList<PasteboardItem> items{first};
    const QList<QUrl> listed = mime.urls();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QUrl& url = listed[i];
        PasteboardItem& item = i == 0 ? items.first() : items.emplaceBack();
        item.setData(url.isLocalFile() ? PasteboardType::fileURL() : PasteboardType::url(), url.toEncoded());
    }
    if (listed.isEmpty() && mime.hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QString address = mozURLText(mime.data(QStringLiteral("text/x-moz-url"))).section(u'\n', 0, 0);
        // The address sits before the first newline, with the title after it; trimming also drops
        // a carriage return left at the line's end.
        if (!address.trimmed().isEmpty())
            items.first().setString(PasteboardType::url(), address.trimmed());
    }
    // Only a lone item can be empty, since every added item carries a URL. Dropping it makes
    // items() empty when nothing usable was offered.
    if (items.size() == 1 && items.first().types().isEmpty())
        return Pasteboard();
    return Pasteboard(items);
}

void Pasteboard::addItem(PasteboardItem item) {
    items_.append(std::move(item));
}

bool Pasteboard::conformsTo(const QString& type, const QString& otherType) {
    // The relation goes one way: a file URL satisfies a request for a URL, but a plain URL does
    // not satisfy a request for a file URL.
    return type == otherType || (type == PasteboardType::fileURL() && otherType == PasteboardType::url());
}

bool Pasteboard::canProvideItemConformingTo(const QStringList& types) const {
    for (const PasteboardItem& item : items_) {
        for (const QString& offered : item.types()) {
            for (const QString& wanted : types) {
                if (conformsTo(offered, wanted))
                    return true;
            }
        }
    }
    return false;
}

QList<QUrl> Pasteboard::urls() const {
    QList<QUrl> found;
    for (const PasteboardItem& item : items_) {
        // The file URL is preferred, so an item that offers both types adds one URL to the result,
        // not two.
        std::optional<QByteArray> text = item.data(PasteboardType::fileURL());
        if (!text)
            text = item.data(PasteboardType::url());
        if (!text)
            continue;
        QUrl url = QUrl::fromEncoded(text->trimmed());
        if (url.isValid() && !url.isEmpty())
            found.append(url);
    }
    return found;
}

} // namespace plovik
