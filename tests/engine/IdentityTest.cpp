#include "engine/CookieHelper.h"
#include "engine/PKUserAgent.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <gtest/gtest.h>

using namespace plovik;

TEST(CookieHelper, CombinesTheJarsCookiesForTheUrlInOrder) {
    QNetworkCookieJar jar;
    const QUrl site(QStringLiteral("https://example.com/downloads/file.zip"));
    jar.setCookiesFromUrl({QNetworkCookie("session", "abc"), QNetworkCookie("lang", "en")}, site);
    jar.setCookiesFromUrl({QNetworkCookie("other", "x")}, QUrl(QStringLiteral("https://elsewhere.org/")));
    EXPECT_EQ(CookieHelper::combineCookiesForURL(site, &jar), QStringLiteral("session=abc;lang=en;"));
    EXPECT_EQ(CookieHelper::combineCookiesForURL(QUrl(QStringLiteral("https://nobody.net/")), &jar),
              QString());
    EXPECT_EQ(CookieHelper::combineCookiesForURL(site, nullptr), QString());
}

TEST(PKUserAgent, BrowserAgentStandsInForTheRegisteredDefaultOnly) {
    const QString browserLike = PKUserAgent::getCustomAgent();
    EXPECT_TRUE(browserLike.startsWith(QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_3)")));
    EXPECT_TRUE(browserLike.contains(QStringLiteral(" Plovik/")));
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.string(SettingsKey::customUserAgent()), QStringLiteral("com.orrinlab.Plovik"));
    EXPECT_EQ(PKUserAgent::effectiveUserAgent(), browserLike);
    defaults.setObject(SettingsKey::customUserAgent(), QStringLiteral("MyAgent/1"));
    EXPECT_EQ(PKUserAgent::effectiveUserAgent(), QStringLiteral("MyAgent/1"));
    defaults.remove(SettingsKey::customUserAgent());
}
