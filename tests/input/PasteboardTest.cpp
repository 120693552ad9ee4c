#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace plovik;

TEST(Pasteboard, ItemsKeepTheirTypesAndDecodeText) {
    PasteboardItem item;
    item.setString(PasteboardType::utf8PlainText(), QStringLiteral("caf\u00e9"));
    item.setData(PasteboardType::rtf(), "{\\rtf1}");
    item.setData(PasteboardType::rtf(), "{\\rtf1 x}");
    EXPECT_EQ(item.types(), (QStringList{PasteboardType::utf8PlainText(), PasteboardType::rtf()}));
    EXPECT_EQ(item.string(PasteboardType::utf8PlainText()), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(item.data(PasteboardType::rtf()), QByteArray("{\\rtf1 x}"));
    EXPECT_FALSE(item.string(PasteboardType::html()).has_value());
}

TEST(Pasteboard, AFileURLConformsToURLButNotTheOtherWayRound) {
    PasteboardItem file;
    file.setString(PasteboardType::fileURL(), QStringLiteral("file:///tmp/a.pkdownload"));
    const Pasteboard files({file});
    EXPECT_TRUE(files.canProvideItemConformingTo({PasteboardType::url()}));
    EXPECT_TRUE(files.canProvideItemConformingTo({PasteboardType::html(), PasteboardType::fileURL()}));
    EXPECT_FALSE(files.canProvideItemConformingTo({PasteboardType::utf8PlainText()}));

    PasteboardItem link;
    link.setString(PasteboardType::url(), QStringLiteral("https://h/f"));
    EXPECT_FALSE(Pasteboard({link}).canProvideItemConformingTo({PasteboardType::fileURL()}));
    EXPECT_FALSE(Pasteboard().canProvideItemConformingTo({PasteboardType::url()}));
}

TEST(Pasteboard, FromMimeDataOfAFileManagerDrag) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/me/Downloads/big file.iso.pkdownload")),
                  QUrl::fromLocalFile(QStringLiteral("/home/me/notes.txt"))});
    const Pasteboard pasteboard = Pasteboard::fromMimeData(mime);
    ASSERT_EQ(pasteboard.items().size(), 2);
    EXPECT_TRUE(pasteboard.items()[0].hasType(PasteboardType::fileURL()));
    EXPECT_TRUE(pasteboard.items()[1].hasType(PasteboardType::fileURL()));
    const QList<QUrl> urls = pasteboard.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), "/home/me/Downloads/big file.iso.pkdownload");
    EXPECT_EQ(urls[1].toLocalFile(), "/home/me/notes.txt");
}

TEST(Pasteboard, FromMimeDataOfABrowserLinkDrag) {
    QMimeData mime;
    mime.setHtml(QStringLiteral("<a href=\"https://h/f.zip\">f</a>"));
    mime.setText(QStringLiteral("https://h/f.zip"));
    mime.setData(QStringLiteral("text/rtf"), "{\\rtf1 x}");
    // Firefox writes this one as UTF-16: the address, a line feed and the title.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    mime.setData(QStringLiteral("text/x-moz-url"), utf16(QStringLiteral("https://h/f.zip\nf")));
    const Pasteboard pasteboard = Pasteboard::fromMimeData(mime);
    ASSERT_EQ(pasteboard.items().size(), 1);
    const PasteboardItem& item = pasteboard.items().first();
    EXPECT_EQ(item.string(PasteboardType::html()), "<a href=\"https://h/f.zip\">f</a>");
    EXPECT_EQ(item.string(PasteboardType::utf8PlainText()), "https://h/f.zip");
    EXPECT_EQ(item.data(PasteboardType::rtf()), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(item.string(PasteboardType::url()), "https://h/f.zip");
    EXPECT_EQ(pasteboard.urls(), QList<QUrl>{QUrl(QStringLiteral("https://h/f.zip"))});
}

TEST(Pasteboard, FromEmptyMimeDataHasNoItems) {
    QMimeData mime;
    EXPECT_TRUE(Pasteboard::fromMimeData(mime).items().isEmpty());
    mime.setData(QStringLiteral("image/png"), "\x89PNG");
    EXPECT_TRUE(Pasteboard::fromMimeData(mime).items().isEmpty());
}
