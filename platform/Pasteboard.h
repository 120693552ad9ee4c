#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QMimeData;

namespace plovik {

// The names under which a pasteboard item offers its content.
namespace PasteboardType {
inline QString html() {
    return QStringLiteral("public.html");
}
inline QString url() {
    return QStringLiteral("public.url");
}
inline QString rtf() {
    return QStringLiteral("public.rtf");
}
inline QString utf8PlainText() {
    return QStringLiteral("public.utf8-plain-text");
}
inline QString fileURL() {
    return QStringLiteral("public.file-url");
}
} // namespace PasteboardType

// One thing being dragged or pasted, offered in one or more types.
class PasteboardItem {
public:
    void setData(const QString& type, const QByteArray& data);
    // Text is kept as UTF-8.
    void setString(const QString& type, const QString& text);

    bool hasType(const QString& type) const;
    QStringList types() const;
    std::optional<QByteArray> data(const QString& type) const;
    std::optional<QString> string(const QString& type) const;

private:
    QList<QPair<QString, QByteArray>> content_;
};

// The content of a drag or of the clipboard: a list of items. Extraction works on this, so that it
// needs no GUI; the desktop code fills one from the QMimeData of a drop or of the clipboard.
class Pasteboard {
public:
    Pasteboard() = default;
    explicit Pasteboard(QList<PasteboardItem> items);

    // text/html, text/rtf and text/plain go to the first item. Every URL of text/uri-list makes an
    // item of its own, a file URL or a URL; without a URL list, the first line of text/x-moz-url
    // is the first item's URL.
    static Pasteboard fromMimeData(const QMimeData& mime);

    void addItem(PasteboardItem item);
    const QList<PasteboardItem>& items() const { return items_; }

    // True when some item offers a type conforming to one of types.
    bool canProvideItemConformingTo(const QStringList& types) const;
    // Every URL the items offer, as a file URL or a URL, in item order.
    QList<QUrl> urls() const;

    // A file URL is also a URL; every other type conforms only to itself.
    static bool conformsTo(const QString& type, const QString& otherType);

private:
    QList<PasteboardItem> items_;
};

} // namespace plovik
