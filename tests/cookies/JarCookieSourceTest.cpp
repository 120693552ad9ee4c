#include "cookies/JarCookieSource.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <algorithm>
#include <gtest/gtest.h>

using namespace plovik;

TEST(JarCookieSource, CombinesTheJarsCookiesForTheUrlInOrder) {
    QNetworkCookieJar jar;
    const QUrl site(QStringLiteral("https://example.com/downloads/file.zip"));
    jar.setCookiesFromUrl({QNetworkCookie("session", "abc"), QNetworkCookie("lang", "en")}, site);
    jar.setCookiesFromUrl({QNetworkCookie("other", "x")}, QUrl(QStringLiteral("https://elsewhere.org/")));
    const JarCookieSource source(jar);
    EXPECT_EQ(source.combinedCookiesForURL(site), QStringLiteral("session=abc;lang=en;"));
    EXPECT_EQ(source.combinedCookiesForURL(QUrl(QStringLiteral("https://nobody.net/"))), QString());
}

// The lines libcurl's cookie engine reads: the jar picks the cookies (domain, path, secure), and
// each line keeps the host or domain it belongs to, so a redirect cannot carry it elsewhere.
TEST(JarCookieSource, GivesEachCookieOfTheUrlAsALineBoundToItsDomain) {
    QNetworkCookieJar jar;
    const QUrl page(QStringLiteral("https://www.example.com/files/a.zip"));
    QNetworkCookie wide("lang", "en\tgb");
    wide.setDomain(QStringLiteral(".example.com"));
    QNetworkCookie lasting("id", "7");
    lasting.setSecure(true);
    lasting.setPath(QStringLiteral("/files"));
    lasting.setExpirationDate(QDateTime::fromSecsSinceEpoch(4102444800, Qt::UTC));
    QNetworkCookie elsewhere("other", "x");
    elsewhere.setPath(QStringLiteral("/private"));
    jar.setCookiesFromUrl({wide, lasting, elsewhere}, QUrl(QStringLiteral("https://www.example.com/")));
    const JarCookieSource source(jar);

    QList<QByteArray> lines = source.cookieLinesForURL(page);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<QByteArray>{".example.com\tTRUE\t/\tFALSE\t0\tlang\ten gb",
                                        "www.example.com\tFALSE\t/files\tTRUE\t4102444800\tid\t7"}));
    EXPECT_EQ(source.cookieLinesForURL(QUrl(QStringLiteral("http://www.example.com/files/a.zip"))),
              (QList<QByteArray>{".example.com\tTRUE\t/\tFALSE\t0\tlang\ten gb"}))
        << "a secure cookie is not sent over plain HTTP";
    EXPECT_TRUE(source.cookieLinesForURL(QUrl(QStringLiteral("https://example.org/"))).isEmpty());
}
