#include "common/Error.h"

#include "common/ErrorDomains.h"
#include "common/FileURLIsReachable.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace plovik;

TEST(Error, DefaultIsNoErrorAndOutParameterIsOptional) {
    Error none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none);

    setError(nullptr, Error::posix(2)); // must not crash
    Error slot;
    setError(&slot, Error(ErrorDomain::remoteFile(), 2, "Progress file could not be read."));
    EXPECT_TRUE(slot.is(ErrorDomain::remoteFile(), 2));
    EXPECT_EQ(slot.localizedDescription(), "Progress file could not be read.");
}

TEST(Error, PosixErrorWithoutDescriptionUsesTheSystemText) {
    Error error = Error::posix(ENOENT);
    EXPECT_EQ(error.domain(), ErrorDomain::posix());
    EXPECT_TRUE(error.description().isEmpty());
    EXPECT_EQ(error.localizedDescription(), QString::fromLocal8Bit(strerror(ENOENT)));
}

TEST(Error, CarriesRecoverySuggestionAndUserInfo) {
    Error error(ErrorDomain::plovik(), PlovikErrorCode::DuplicateEntry, "dup");
    error.withRecoverySuggestion("Remove it first.").withUserInfo("count", 3);
    EXPECT_EQ(error.recoverySuggestion(), "Remove it first.");
    EXPECT_EQ(error.userInfo().value("count").toInt(), 3);
}

TEST(FileURLIsReachable, ExistingFileOnly) {
    test::TempDir dir;
    QFile file(dir.file("here"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(FileURLIsReachable(QUrl::fromLocalFile(dir.file("here"))));
    EXPECT_TRUE(FileURLIsReachable(QUrl::fromLocalFile(dir.path())));
    EXPECT_FALSE(FileURLIsReachable(QUrl::fromLocalFile(dir.file("missing"))));
    EXPECT_FALSE(FileURLIsReachable(QUrl()));
    EXPECT_FALSE(FileURLIsReachable(QUrl("https://example.com/here")));
}
