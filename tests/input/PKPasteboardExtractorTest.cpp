#include "input/PKPasteboardExtractor.h"

#include "platform/Pasteboard.h"
#include "tests/input/Fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

PasteboardItem textItem(const QString& type, const QString& text) {
    PasteboardItem item;
    item.setString(type, text);
    return item;
}

PasteboardItem fileItem(const QString& path) {
    PasteboardItem item;
    item.setData(PasteboardType::fileURL(), QUrl::fromLocalFile(path).toEncoded());
    return item;
}

QStringList sorted(QStringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(PKPasteboardExtractor, AcceptedTypesInTheirOrder) {
    EXPECT_EQ(PKPasteboardExtractor::acceptedTypes(),
              (QStringList{"public.html", "public.url", "public.rtf", "public.utf8-plain-text",
                           "public.file-url"}));
}

TEST(PKPasteboardExtractor, SuggestedDragOperation) {
    const PasteboardItem text = textItem(PasteboardType::utf8PlainText(), QStringLiteral("https://h/f"));
    struct Row {
        const char* what;
        QList<PasteboardItem> items;
        DragOperation operation;
    };
    const Row rows[] = {
        {"bundle and ordinary file",
         {fileItem("/d/a.iso.pkdownload"), fileItem("/d/b.txt")},
         DragOperation::Copy},
        {"bundle folder", {fileItem("/d/a.iso.pkdownload/")}, DragOperation::Copy},
        {"ordinary files only", {fileItem("/d/b.txt")}, DragOperation::None},
        {"ordinary file with text", {fileItem("/d/b.txt"), text}, DragOperation::None},
        {"extension in capitals", {fileItem("/d/a.PKDOWNLOAD")}, DragOperation::None},
        {"text", {text}, DragOperation::Copy},
        {"html", {textItem(PasteboardType::html(), "<p>")}, DragOperation::Copy},
        {"url", {textItem(PasteboardType::url(), "https://h/f")}, DragOperation::Copy},
        {"rich text", {textItem(PasteboardType::rtf(), "{\\rtf1}")}, DragOperation::Copy},
        {"other types", {textItem("public.png", "x")}, DragOperation::None},
        {"nothing", {}, DragOperation::None},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PKPasteboardExtractor::suggestedDragOperation(Pasteboard(row.items)), row.operation)
            << row.what;
}

TEST(PKPasteboardExtractor, SameAddressFromAnchorsAndTextIsFoundOnce) {
    PasteboardItem item;
    item.setString(PasteboardType::html(),
                   QStringLiteral("<a href=\"https://h/f.zip\">one</a> <a href=\"https://h/f.zip\">two</a>"));
    item.setString(PasteboardType::utf8PlainText(), QStringLiteral("https://h/f.zip"));
    EXPECT_EQ(PKPasteboardExtractor::findURLsInPasteboard(Pasteboard({item})),
              QStringList{"https://h/f.zip"});
}

TEST(PKPasteboardExtractor, PlainTextCountsWholeWhenItStartsWithAnAddress) {
    const QString lines = QStringLiteral("  https://h/a.zip\nhttps://h/b.zip\nftp://h/c.zip");
    EXPECT_EQ(PKPasteboardExtractor::findURLsInPasteboard(
                  Pasteboard({textItem(PasteboardType::utf8PlainText(), lines)})),
              QStringList{lines});
    EXPECT_TRUE(PKPasteboardExtractor::findURLsInPasteboard(
                    Pasteboard({textItem(PasteboardType::utf8PlainText(), "Links:\nhttps://h/a.zip")}))
                    .isEmpty());
    EXPECT_EQ(PKPasteboardExtractor::findURLsInPasteboard(Pasteboard({textItem(
                  PasteboardType::utf8PlainText(), "see <a href=\"https://h/x?a=1&amp;b=2\">x</a>")})),
              QStringList{"https://h/x?a=1&b=2"});
}

TEST(PKPasteboardExtractor, AllSourcesAddUp) {
    PasteboardItem first;
    first.setString(PasteboardType::html(), QStringLiteral("<a href=\"https://h/html\">"));
    first.setData(PasteboardType::rtf(), test::inputFixture("two-links.rtf"));
    PasteboardItem second = textItem(PasteboardType::utf8PlainText(), QStringLiteral("sftp://h/text"));
    // A URL type alone contributes nothing: browsers put the address in the text as well.
    second.setString(PasteboardType::url(), QStringLiteral("https://h/url-only"));
    EXPECT_EQ(
        sorted(PKPasteboardExtractor::findURLsInPasteboard(Pasteboard({first, second}))),
        sorted({"https://h/html", "sftp://h/text", "https://downloads.example.net/4.2/tool-4.2-x86_64.tar.xz",
                QStringLiteral("https://mirror.example.org/get?file=t\u00e9l\u00e9.zip&mirror=eu")}));
}

TEST(PKPasteboardExtractor, AnchorsOfARealisticPage) {
    const QString page = QString::fromUtf8(test::inputFixture("release-downloads.html"));
    const QStringList expected{
        "/",
        "/news/",
        "/docs/",
        "https://downloads.example.net/4.2/SHA256SUMS",
        "https://downloads.example.net/4.2/tool-4.2-x86_64.tar.xz",
        "https://downloads.example.net/4.2/tool-4.2-aarch64.tar.xz",
        "https://mirror.example.org/get?file=tool-4.2.zip&mirror=eu&lang=en",
        "ftp://ftp.example.org/pub/tool/4.2/tool-4.2-src.tar.gz",
        "/releases/4.1/",
        "https://downloads.example.net/archive/tool-4.0.tar.xz?sig=ab&cd==",
        "https://eu.mirror.example.org/tool-4.2.zip",
        "https://us.mirror.example.org/tool-4.2.zip",
        "https://downloads.example.net/4.2/tool-4.2-x86_64.tar.xz",
    };
    EXPECT_EQ(PKPasteboardExtractor::findURLsInHTML(page), expected);
    EXPECT_TRUE(PKPasteboardExtractor::findURLsInHTML(QString()).isEmpty());
}

TEST(PKPasteboardExtractor, IncompleteFilesAreFileURLsWithTheBundleExtension) {
    PasteboardItem web;
    web.setString(PasteboardType::url(), QStringLiteral("https://h/remote.pkdownload"));
    const Pasteboard pasteboard({fileItem("/d/one.pkdownload"), fileItem("/d/notes.txt"), web,
                                 fileItem("/d/two.zip.pkdownload/"), fileItem("/d/three.PKDOWNLOAD"),
                                 fileItem("/d/.pkdownload")});
    EXPECT_EQ(PKPasteboardExtractor::findPlovikIncompleteFilesInPasteboard(pasteboard),
              (QList<QUrl>{QUrl::fromLocalFile("/d/one.pkdownload"),
                           QUrl::fromLocalFile("/d/two.zip.pkdownload/")}));
}
