#include "input/PKStringURL.h"

#include <gtest/gtest.h>
#include <optional>

using namespace plovik;

namespace {

// nullptr stands for an absent component.
struct Row {
    const char* input;
    bool supported;
    const char* scheme;
    const char* authority;
    const char* path;
    const char* query;
    const char* username;
    const char* password;
    const char* hostname;
    const char* port;
    const char* rebuilt;
};

std::optional<QString> expected(const char* text) {
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << '"' << row.input << '"';
}

class PKStringURLTable : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(PKStringURLTable, ComponentsAndRebuiltText) {
    const Row& row = GetParam();
    const PKStringURL url(QString::fromUtf8(row.input));
    EXPECT_EQ(url.isSupported(), row.supported);
    EXPECT_EQ(url.scheme(), expected(row.scheme));
    EXPECT_EQ(url.authority(), expected(row.authority));
    EXPECT_EQ(url.path(), expected(row.path));
    EXPECT_EQ(url.query(), expected(row.query));
    EXPECT_EQ(url.username(), expected(row.username));
    EXPECT_EQ(url.password(), expected(row.password));
    EXPECT_EQ(url.hostname(), expected(row.hostname));
    EXPECT_EQ(url.port(), expected(row.port));
    EXPECT_EQ(url.formattedURLString(), expected(row.rebuilt));
}

INSTANTIATE_TEST_SUITE_P(
    TypedLines, PKStringURLTable,
    testing::Values(
        Row{" http://host/a b.zip", true, "http", "host", "/a b.zip", nullptr, nullptr, nullptr, "host",
            nullptr, "http://host/a%20b.zip"},
        Row{"HTTP://host/f.zip", false, "HTTP", "host", "/f.zip", nullptr, nullptr, nullptr, "host", nullptr,
            "HTTP://host/f.zip"},
        Row{"see http://host/f.zip", false, "see http", "host", "/f.zip", nullptr, nullptr, nullptr, "host",
            nullptr, nullptr},
        Row{"http://host/p;q(1).zip?x=1&y=2", true, "http", "host", "/p;q(1).zip", "x=1&y=2", nullptr,
            nullptr, "host", nullptr, "http://host/p%3Bq%281%29.zip?x=1&y=2"},
        Row{"http://host/a?b?c", true, "http", "host", "/a", "b", nullptr, nullptr, "host", nullptr,
            "http://host/a?b"},
        Row{"http://host/a%20b%2Fc.zip", true, "http", "host", "/a%20b%2Fc.zip", nullptr, nullptr, nullptr,
            "host", nullptr, "http://host/a%20b/c.zip"},
        Row{"sftp://user@host:22/home/f.tar", true, "sftp", "user@host:22", "/home/f.tar", nullptr, "user",
            nullptr, "host", "22", "sftp://user@host:22/home/f.tar"},
        Row{"ftp://user:@host/f", true, "ftp", "user:@host", "/f", nullptr, "user", nullptr, "host", nullptr,
            "ftp://user@host/f"},
        Row{"ftp://user:pa:ss@host/f", true, "ftp", "user:pa:ss@host", "/f", nullptr, "user", "pa", "host",
            nullptr, "ftp://user:pa@host/f"},
        Row{"http://a@b@c/x", true, "http", "a@b@c", "/x", nullptr, "a", nullptr, "b", nullptr,
            "http://a@b/x"},
        Row{"http://host:/f", true, "http", "host:", "/f", nullptr, nullptr, nullptr, "host", "",
            "http://host:/f"},
        Row{"http://host:1:2/f", true, "http", "host:1:2", "/f", nullptr, nullptr, nullptr, "host", "1",
            "http://host:1/f"},
        Row{"http://host", true, "http", "host", nullptr, nullptr, nullptr, nullptr, "host", nullptr,
            "http://host"},
        Row{"http://host?x=1", true, "http", "host?x=1", nullptr, nullptr, nullptr, nullptr, "host?x=1",
            nullptr, "http://host?x=1"},
        Row{"http://host/100%.zip", true, "http", "host", "/100%.zip", nullptr, nullptr, nullptr, "host",
            nullptr, nullptr},
        Row{"http://host/f.zip\r", true, "http", "host", "/f.zip\r", nullptr, nullptr, nullptr, "host",
            nullptr, "http://host/f.zip%0D"},
        // Escapes that decode to bytes which are not UTF-8.
        Row{"http://host/%C3", true, "http", "host", "/%C3", nullptr, nullptr, nullptr, "host", nullptr,
            nullptr},
        Row{"http://host/%C3%BC/%C3%A9t%C3%A9.zip", true, "http", "host", "/%C3%BC/%C3%A9t%C3%A9.zip",
            nullptr, nullptr, nullptr, "host", nullptr, "http://host/%C3%BC/%C3%A9t%C3%A9.zip"},
        Row{"https://host/\xc3\xbc.zip", true, "https", "host", "/\xc3\xbc.zip", nullptr, nullptr, nullptr,
            "host", nullptr, "https://host/%C3%BC.zip"},
        // A literal "%" or "#" in the decoded path is escaped, not taken as an escape or a fragment.
        Row{"http://host/a%2523#b", true, "http", "host", "/a%2523#b", nullptr, nullptr, nullptr, "host",
            nullptr, "http://host/a%2523%23b"},
        Row{"http://host/a?q#frag", true, "http", "host", "/a", "q#frag", nullptr, nullptr, "host", nullptr,
            "http://host/a?q#frag"},
        // The strict parser refuses what a space or a stray byte leaves in the other parts.
        Row{"http://host/a?x=a b", true, "http", "host", "/a", "x=a b", nullptr, nullptr, "host", nullptr,
            nullptr},
        Row{"http://us er@host/a", true, "http", "us er@host", "/a", nullptr, "us er", nullptr, "host",
            nullptr, nullptr},
        Row{"http://ho st/a", true, "http", "ho st", "/a", nullptr, nullptr, nullptr, "ho st", nullptr,
            nullptr},
        Row{"http://host/a?x=%zz", true, "http", "host", "/a", "x=%zz", nullptr, nullptr, "host", nullptr,
            nullptr},
        Row{"http://host:8o/a", true, "http", "host:8o", "/a", nullptr, nullptr, nullptr, "host", "8o",
            nullptr},
        // A bracketed IPv6 host is the host as a whole; the port follows its closing bracket.
        Row{"http://[::1]:8080/f", true, "http", "[::1]:8080", "/f", nullptr, nullptr, nullptr, "[::1]",
            "8080", "http://[::1]:8080/f"},
        Row{"ftp://u:p@[fe80::1]/f", true, "ftp", "u:p@[fe80::1]", "/f", nullptr, "u", "p", "[fe80::1]",
            nullptr, "ftp://u:p@[fe80::1]/f"},
        Row{"http://[::1]x/f", true, "http", "[::1]x", "/f", nullptr, nullptr, nullptr, "[::1]x", nullptr,
            nullptr},
        Row{"http://[::1/f", true, "http", "[::1", "/f", nullptr, nullptr, nullptr, "[::1", nullptr, nullptr},
        Row{"http:///f", true, "http", "", "/f", nullptr, nullptr, nullptr, "", nullptr, "http:///f"},
        // Short texts and texts without "://" give no components and never fail.
        Row{"", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        Row{"h", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        Row{"http:/", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        Row{"://", false, "", "", nullptr, nullptr, nullptr, nullptr, "", nullptr, nullptr}));

TEST(PKStringURL, TrimsSpacesAndTabsButNotLineBreaks) {
    EXPECT_EQ(PKStringURL(QStringLiteral("\t\u00a0 http://host/f \u3000\t")).decodedString(),
              "http://host/f");
    EXPECT_TRUE(PKStringURL(QStringLiteral("\u2003http://host/f")).isSupported());
    EXPECT_FALSE(PKStringURL(QStringLiteral("\nhttp://host/f")).isSupported());
    EXPECT_EQ(PKStringURL(QStringLiteral("http://host/f\n")).decodedString(), "http://host/f\n");
}

TEST(PKStringURL, NullTextIsNotSupportedAndEmptyStaysEmpty) {
    const PKStringURL none{QString()};
    EXPECT_TRUE(none.decodedString().isNull());
    EXPECT_FALSE(none.isSupported());
    EXPECT_FALSE(none.formattedURL().isValid());

    const PKStringURL blank(QStringLiteral(" \t "));
    EXPECT_FALSE(blank.decodedString().isNull());
    EXPECT_TRUE(blank.decodedString().isEmpty());
}

TEST(PKStringURL, PrefixesAreTestedAsTheyStand) {
    for (const char* line : {"http://h/f", "https://h/f", "sftp://h/f", "ftp://h/f"})
        EXPECT_TRUE(PKStringURL(QString::fromLatin1(line)).isSupported()) << line;
    for (const char* line : {"ftps://h/f", "file:///f", "Ftp://h/f", "http:/h/f", "mailto:x@h"})
        EXPECT_FALSE(PKStringURL(QString::fromLatin1(line)).isSupported()) << line;
}

TEST(PKStringURL, RawStringCanBeReplacedAndEverythingFollows) {
    PKStringURL url(QStringLiteral("http://one/a"));
    EXPECT_EQ(url.hostname(), "one");
    url.rawString = QStringLiteral("ftp://two/b");
    EXPECT_EQ(url.hostname(), "two");
    EXPECT_EQ(url.formattedURLString(), "ftp://two/b");
}

TEST(PKStringURL, FormattedURLIsTheRebuiltTextAsAQUrl) {
    const QUrl url =
        PKStringURL(QStringLiteral(" sftp://me:secret@host:2222/home/my file.tar")).formattedURL();
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "sftp");
    EXPECT_EQ(url.userName(), "me");
    EXPECT_EQ(url.password(), "secret");
    EXPECT_EQ(url.port(), 2222);
    EXPECT_EQ(url.toEncoded(), "sftp://me:secret@host:2222/home/my%20file.tar");

    EXPECT_TRUE(PKStringURL(QStringLiteral("http://host/100%.zip")).formattedURL().isEmpty());
}

TEST(PKStringURL, LongHostileLinesStayCheap) {
    // Many separators of every kind: each component is found by a few forward scans.
    const QString line = QStringLiteral("http://") + QString(200000, u'@') + QString(200000, u':') +
                         QStringLiteral("/") + QString(200000, u'?') + QString(100000, u'%');
    const PKStringURL url(line);
    EXPECT_TRUE(url.isSupported());
    EXPECT_EQ(url.hostname(), "");
    EXPECT_EQ(url.username(), "");
    EXPECT_EQ(url.query(), "");
    EXPECT_EQ(url.formattedURLString(), "http://@/?");
}
