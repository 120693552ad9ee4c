/*
 * Checks that requests carry the browser-like agent while the setting holds its registered
 * default, and the user's own text once one is stored.
 */
#include "engine/PKUserAgent.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace plovik;

TEST(PKUserAgent, BrowserAgentStandsInForTheRegisteredDefaultOnly) {
    const QString browserLike = PKUserAgent::getCustomAgent();
    EXPECT_TRUE(browserLike.startsWith(QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_3)")));
    EXPECT_TRUE(browserLike.contains(QStringLiteral(" Plovik/")));
    UserDefaults& defaults = UserDefaults::standard();
    // The setting itself still reads as the plain default; the replacement is made only in
    // effectiveUserAgent.
    EXPECT_EQ(defaults.string(SettingsKey::customUserAgent()), QStringLiteral("com.orrinlab.Plovik"));
    EXPECT_EQ(PKUserAgent::effectiveUserAgent(), browserLike);
    defaults.setObject(SettingsKey::customUserAgent(), QStringLiteral("MyAgent/1"));
    EXPECT_EQ(PKUserAgent::effectiveUserAgent(), QStringLiteral("MyAgent/1"));
    // The settings are shared by the whole process, so later tests need the default back.
    defaults.remove(SettingsKey::customUserAgent());
}
