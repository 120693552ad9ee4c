/*
 * Checks that a bookmark finds its file or folder again after a rename inside the same parent
 * directory, and gives nothing once the item is deleted, replaced or moved elsewhere. Each test
 * starts from a fresh temporary directory with one small file, bookmarks an item, changes the disk
 * and resolves. Both the in-memory object and its serialized bytes are resolved, and failures are
 * expected as POSIX error codes.
 */
#include "platform/Bookmark.h"

#include "common/ErrorDomains.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

class BookmarkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
        // The QFile closes at the end of SetUp, so the data is on disk before a test bookmarks the
        // file.
        QFile file(dir.file("folder/report.pdf.pkdownload"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }

    QUrl inFolder(const QString& name) const { return QUrl::fromLocalFile(dir.file("folder/" + name)); }
    bool rename(const QString& from, const QString& to) const {
        return QFile::rename(dir.file("folder/" + from), dir.file("folder/" + to));
    }

    test::TempDir dir;
};

} // namespace

TEST_F(BookmarkTest, ResolvesToTheSamePathWhileTheItemStaysThere) {
    Error error;
    const QByteArray data = Bookmark::bookmarkData(inFolder("report.pdf.pkdownload"),
                                                   Bookmark::CreationWithSecurityScope, &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    // Starts as the opposite of the expected answer, so the check below proves that resolving
    // wrote the flag.
    bool stale = true;
    EXPECT_EQ(Bookmark::resolveData(data, Bookmark::ResolutionWithSecurityScope, &stale, &error),
              inFolder("report.pdf.pkdownload"));
    EXPECT_FALSE(stale);
}

TEST_F(BookmarkTest, BothFormsFollowARenameInPlace) {
    const std::optional<Bookmark> inMemory = Bookmark::create(inFolder("report.pdf.pkdownload"));
    ASSERT_TRUE(inMemory);
    // Taken before the rename, so these bytes hold the old name and must still lead to the new
    // one.
    const QByteArray persistent = inMemory->data();

    ASSERT_TRUE(rename("report.pdf.pkdownload", "renamed.pkdownload"));
    bool stale = false;
    // A renamed item still resolves; the stale flag reports that the stored path no longer
    // matches.
    EXPECT_EQ(inMemory->resolve(Bookmark::ResolutionWithSecurityScope, &stale),
              inFolder("renamed.pkdownload"));
    EXPECT_TRUE(stale);
    EXPECT_EQ(Bookmark::resolveData(persistent, Bookmark::ResolutionWithSecurityScope),
              inFolder("renamed.pkdownload"));

    // The same bookmark object survives a second rename without being created anew.
    ASSERT_TRUE(rename("renamed.pkdownload", "again.pkdownload"));
    EXPECT_EQ(inMemory->resolve(), inFolder("again.pkdownload"));
}

TEST_F(BookmarkTest, FolderBookmarkFollowsTheFolderRenamedInItsParent) {
    const std::optional<Bookmark> bookmark = Bookmark::create(QUrl::fromLocalFile(dir.file("folder")));
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QFile::rename(dir.file("folder"), dir.file("Downloads")));
    EXPECT_EQ(bookmark->resolve(), QUrl::fromLocalFile(dir.file("Downloads")));
}

TEST_F(BookmarkTest, RemovedOrReplacedItemNoLongerResolves) {
    const std::optional<Bookmark> bookmark = Bookmark::create(inFolder("report.pdf.pkdownload"));
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QFile::remove(dir.file("folder/report.pdf.pkdownload")));
    Error error;
    EXPECT_FALSE(bookmark->resolve(0, nullptr, &error));
    EXPECT_TRUE(error.is(ErrorDomain::posix(), ENOENT));
    EXPECT_TRUE(error.description().contains("report.pdf.pkdownload"));
}

TEST_F(BookmarkTest, AnotherFileUnderTheOldNameIsNotTheBookmarkedOne) {
    const std::optional<Bookmark> bookmark = Bookmark::create(inFolder("report.pdf.pkdownload"));
    ASSERT_TRUE(bookmark);
    // Created while the bookmarked file still exists, so the two cannot share an inode. The C
    // rename() is used below because it replaces an existing target, which QFile::rename refuses
    // to do.
    QFile other(dir.file("folder/other"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_EQ(
        ::rename(qPrintable(dir.file("folder/other")), qPrintable(dir.file("folder/report.pdf.pkdownload"))),
        0);
    EXPECT_FALSE(bookmark->resolve());
}

TEST_F(BookmarkTest, ItemMovedToAnotherFolderIsNotFollowed) {
    const std::optional<Bookmark> bookmark = Bookmark::create(inFolder("report.pdf.pkdownload"));
    ASSERT_TRUE(bookmark);
    // The file goes one level up, out of the folder in which it was bookmarked.
    ASSERT_TRUE(QFile::rename(dir.file("folder/report.pdf.pkdownload"), dir.file("report.pdf.pkdownload")));
    EXPECT_FALSE(bookmark->resolve());
}

TEST_F(BookmarkTest, CreationAndDataErrors) {
    Error error;
    EXPECT_TRUE(Bookmark::bookmarkData(inFolder("missing"), 0, &error).isEmpty());
    EXPECT_TRUE(error.is(ErrorDomain::posix(), ENOENT));

    EXPECT_FALSE(Bookmark::create(QUrl("https://example.com/file"), 0, &error));
    EXPECT_TRUE(error.is(ErrorDomain::posix(), EINVAL));

    const QByteArray good = Bookmark::create(inFolder("report.pdf.pkdownload"))->data();
    // In order: no bytes, no header, data cut to 12 bytes (the header word alone takes 11),
    // another header digit, a letter where a number belongs, and a path that is not absolute.
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("junk"), good.left(12),
          QByteArray(good).replace("PKBOOKMARK1", "PKBOOKMARK9"), QByteArray("PKBOOKMARK1\nx\n1\n/tmp"),
          QByteArray("PKBOOKMARK1\n1\n1\nrelative")}) {
        // Cleared so that an error left by the previous case cannot satisfy the check.
        error = Error();
        EXPECT_FALSE(Bookmark::resolveData(bad, 0, nullptr, &error)) << bad.toStdString();
        EXPECT_TRUE(error.is(ErrorDomain::posix(), EINVAL));
    }
}
