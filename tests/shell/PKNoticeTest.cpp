/*
 * Checks which hint the shell shows, what it says and what a click on its link does. The choice
 * depends on counters in the standard settings: a test raises a counter through the shared metrics
 * manager, asks for a random notice and expects a hint to drop out once its feature has been used.
 * A recording presenter takes the place of the window, so the hint line can be driven with
 * refresh() and linkClicked() and its effects read back. The notice registry and the variables of
 * the custom notice outlive a single test, so a test that changes them must leave them harmless
 * for the others.
 */
#include "shell/PKNotice.h"

#include "platform/ApplicationDefaults.h"
#include "platform/UserDefaults.h"
#include "shell/BundleVersion.h"
#include "shell/HintLine.h"
#include "shell/NoticePresenter.h"
#include "shell/PKMetricsManager.h"
#include "shell/ShellDefaults.h"

#include <QSet>
#include <gtest/gtest.h>
#include <vector>

using namespace plovik;

namespace {

// The notices read the shared counters over the standard settings (kept in a temporary folder
// by this test program): every test starts from a fresh installation.
class NoticeTest : public testing::Test {
protected:
    void SetUp() override {
        // Values stored by an earlier test have to go before the defaults are registered, or they
        // would hide the registered ones.
        UserDefaults::standard().removeAll();
        ApplicationDefaults::registerIn(UserDefaults::standard());
        ShellDefaults::registerDefaults(UserDefaults::standard());
    }

    // Gathers the distinct names that repeated random picks return. A null notice, which means
    // that none can be shown, is recorded as "none", so that an empty choice can be compared like
    // the others.
    static QSet<QString> namesChosen(int picks) {
        QSet<QString> names;
        for (int i = 0; i < picks; ++i) {
            PKNotice* notice = PKNotice::getRandomNotice();
            names.insert(notice ? notice->name() : QStringLiteral("none"));
        }
        return names;
    }

    // Finds a notice in the registry by name, whether or not it can be displayed now. An unknown
    // name is reported as a test failure and gives null.
    static PKNotice* registered(const QString& name) {
        for (PKNotice* notice : PKNotice::registeredNotices()) {
            if (notice->name() == name)
                return notice;
        }
        ADD_FAILURE() << "no notice " << name.toStdString();
        return nullptr;
    }

    // Bound before SetUp() runs. The reset still reaches it, because the counters are read from
    // the settings.
    PKMetricsManager& metrics = PKMetricsManager::sharedManager();
};

// Keeps what the hint line asked for, in order. Notices and the standard hint go into one list, so
// its last entry tells which of the two was shown last.
class RecordingPresenter : public NoticePresenter {
public:
    void showNotice(const NoticeText& text) override { shown.push_back(text.plainText()); }
    void showStandardHint() override { shown.push_back(QStringLiteral("standard")); }
    void openURL(const QUrl& link) override { opened.push_back(link); }

    std::vector<QString> shown;
    std::vector<QUrl> opened;
};

// Held outside the class because the registry makes the instance from the type alone, which leaves
// the test no object to set up. Eligibility starts as false, so the notice stays out of the choice
// until a test turns it on.
bool customNoticeEligible = false;
std::vector<QUrl> customNoticeClicks;

class CustomNotice : public PKNotice {
public:
    bool canDisplay() const override { return customNoticeEligible; }
    std::optional<NoticeText> displayText() const override {
        return NoticeText().append("Custom ").appendLink("link", QUrl("https://h/custom"));
    }
    void didClickThrough(const QUrl& link) override { customNoticeClicks.push_back(link); }
    QString name() const override { return QStringLiteral("CustomNotice"); }
};

} // namespace

TEST_F(NoticeTest, HintsGiveWayAsTheFeaturesAreUsed) {
    // 200 picks between two candidates miss one with a chance of 2^-199.
    EXPECT_EQ(namesChosen(200), (QSet<QString>{"BrowserExtensionNotice", "DragAndDropHintNotice"}));
    // One use of a feature is enough to retire its hint. With one candidate left all 50 picks must
    // agree, and with none left each pick is null.
    metrics.incrementAndGet(PKMetricsManager::dragAndDrops());
    EXPECT_EQ(namesChosen(50), QSet<QString>{"BrowserExtensionNotice"});
    metrics.incrementAndGet(PKMetricsManager::browserExtAdds());
    EXPECT_EQ(namesChosen(50), QSet<QString>{"none"});
}

TEST_F(NoticeTest, RegistryHoldsOneInstanceOfEachNotice) {
    const std::vector<PKNotice*> notices = PKNotice::registeredNotices();
    // At least three, not exactly three, because another test may already have added CustomNotice
    // to the same registry. The built-in notices keep the first places.
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0]->name(), "BrowserExtensionNotice");
    EXPECT_EQ(notices[1]->name(), "DragAndDropHintNotice");
    EXPECT_EQ(notices[2]->name(), "RatePlovikNotice");
    EXPECT_FALSE(notices[2]->canDisplay());
    // This compares pointers, so a second call must return the same instances and not new ones.
    EXPECT_EQ(PKNotice::registeredNotices(), notices);
}

TEST_F(NoticeTest, RegisteredClassesJoinTheChoice) {
    // The class is not taken out of the registry again; setting customNoticeEligible back to false
    // below is what hides it from later tests.
    PKNotice::registerNoticeClass<CustomNotice>();
    // Retiring both built-in hints leaves the custom notice as the only candidate, which makes the
    // random choice certain.
    metrics.incrementAndGet(PKMetricsManager::dragAndDrops());
    metrics.incrementAndGet(PKMetricsManager::browserExtAdds());
    customNoticeEligible = true;
    const QSet<QString> chosen = namesChosen(10);
    RecordingPresenter presenter;
    HintLine line(presenter);
    line.refresh();
    line.linkClicked(QUrl("https://h/custom"));
    customNoticeEligible = false;

    EXPECT_EQ(chosen, QSet<QString>{"CustomNotice"});
    EXPECT_EQ(PKNotice::registeredNotices().back()->name(), "CustomNotice");
    EXPECT_EQ(presenter.shown, std::vector<QString>{"Custom link"});
    // The notice hears the click first; the hint line then opens the link.
    EXPECT_EQ(customNoticeClicks, std::vector<QUrl>{QUrl("https://h/custom")});
    EXPECT_EQ(presenter.opened, std::vector<QUrl>{QUrl("https://h/custom")});
}

TEST_F(NoticeTest, BrowserExtensionHintLinksToTheExtensionsPage) {
    const std::optional<NoticeText> text = registered("BrowserExtensionNotice")->displayText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->plainText(), "Hint: Plovik has browser extensions! Learn More");
    // The link is the last run, and the loop below requires that no run before it carries one.
    const NoticeText::Run& link = text->runs().back();
    EXPECT_EQ(link.text, "Learn More");
    EXPECT_EQ(link.link,
              QUrl(ShellDefaults::values().value(ShellDefaults::browserExtensionsPageKey()).toString()));
    EXPECT_TRUE(link.blue);
    EXPECT_TRUE(link.underlined);
    for (qsizetype i = 0; i + 1 < text->runs().size(); ++i)
        EXPECT_TRUE(text->runs()[i].link.isEmpty());

    // A stored address overrides the registered one. The text is built anew on each call, so the
    // same notice then links to the new page.
    UserDefaults::standard().setObject(ShellDefaults::browserExtensionsPageKey(),
                                       "https://elsewhere.example.org/x");
    EXPECT_EQ(registered("BrowserExtensionNotice")->displayText()->runs().back().link,
              QUrl("https://elsewhere.example.org/x"));
}

TEST_F(NoticeTest, DragAndDropHintHasNoLink) {
    const std::optional<NoticeText> text = registered("DragAndDropHintNotice")->displayText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->plainText(), "Hint: You can drag & drop links into my tray icon");
    for (const NoticeText::Run& run : text->runs())
        EXPECT_TRUE(run.link.isEmpty());
    EXPECT_EQ(text->toHtml(), "Hint: You can drag &amp; drop links into my tray icon");
}

TEST_F(NoticeTest, HintLineShowsANoticeOrTheStandardHint) {
    RecordingPresenter presenter;
    HintLine line(presenter);
    metrics.incrementAndGet(PKMetricsManager::dragAndDrops());
    line.refresh();
    EXPECT_EQ(presenter.shown, std::vector<QString>{"Hint: Plovik has browser extensions! Learn More"});
    const QUrl page("https://plovik.example.org/extensions");
    line.linkClicked(page);
    EXPECT_EQ(presenter.opened, std::vector<QUrl>{page});

    // With both hints used up refresh() falls back to the standard hint and lets go of the notice
    // it had shown.
    metrics.incrementAndGet(PKMetricsManager::browserExtAdds());
    line.refresh();
    EXPECT_EQ(presenter.shown.back(), "standard");
    EXPECT_EQ(line.currentNotice(), nullptr);
}

TEST_F(NoticeTest, RatingClickRemembersTheHighestBuild) {
    PKNotice* rate = registered("RatePlovikNotice");
    // The click stores the running build, 57, as the last one rated; a later click from build 12
    // must not lower it.
    BundleVersion::setCurrent(QStringLiteral("57"));
    rate->didClickThrough(QUrl("https://plovik.example.org/review"));
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::lastRated()), 57);
    BundleVersion::setCurrent(QStringLiteral("12"));
    rate->didClickThrough(QUrl("https://plovik.example.org/review"));
    EXPECT_EQ(metrics.integerValueFor(PKMetricsManager::lastRated()), 57);
}

TEST(NoticeText, HtmlEscapesTextAndMarksLinks) {
    NoticeText text;
    // In the address the quotes come out percent-encoded as %22, so they cannot end the href
    // attribute early.
    text.append("a < b ").appendLink("here & there", QUrl("https://h/p?a=1&b=\"2\""));
    EXPECT_EQ(text.toHtml(),
              "a &lt; b <a href=\"https://h/p?a=1&amp;b=%222%22\"><span style=\"color:#0000ff\"><u>here "
              "&amp; there</u></span></a>");
}

TEST(ShellDefaults, AddressesAreRegisteredAndSurviveAReset) {
    UserDefaults& defaults = UserDefaults::standard();
    ShellDefaults::registerDefaults(defaults);
    defaults.setObject(ShellDefaults::versionCheckURLKey(), "https://mine.example.org/v.json");
    // Drops the address stored just above, so the values read below are the registered defaults.
    defaults.removeAll();
    for (const QString& key : {ShellDefaults::versionCheckURLKey(), ShellDefaults::browserExtensionsPageKey(),
                               ShellDefaults::helpPageKey(), ShellDefaults::addSheetHelpPageKey(),
                               ShellDefaults::reviewPageKey()}) {
        const QUrl address(defaults.string(key));
        EXPECT_EQ(address.scheme(), "https") << key.toStdString();
        EXPECT_EQ(address.host(), "plovik.example.org") << key.toStdString();
    }
    EXPECT_EQ(defaults.string(ShellDefaults::supportEmailAddressKey()), "support@plovik.example.org");
}

TEST(BundleVersion, IntValueReadsTheLeadingInteger) {
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is no digit: "121 beta" gives 121. Without a digit at that place the result is 0, as for "-
    // 5". Numbers beyond 32 bits stop at the nearest limit.
    const std::pair<const char*, qint32> rows[] = {
        {"121", 121},
        {"121 beta", 121},
        {"  +7x", 7},
        {"\t-12", -12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"0042", 42},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(BundleVersion::intValue(QString::fromLatin1(text)), value) << text;
}
