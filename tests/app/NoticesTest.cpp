/*
 * Checks the small notices shown to the user: the hint line, the new-version alert, and the status
 * returned when a URL scheme handler is registered. Usage counters in the process-wide settings
 * decide which hint appears, so the fixture clears them around each test. Links that would go to a
 * browser are caught by a handler object and compared with the expected ones.
 */
#include "app/notices/HintLineLabel.h"
#include "app/notices/NewVersionAlertPresenter.h"
#include "app/startup/SchemeRegistration.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "shell/PKMetricsManager.h"
#include "shell/ShellDefaults.h"
#include "shell/versioncheck/VersionCheck.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gmock/gmock.h>

namespace plovik {
namespace {

// Catches what would be opened in the desktop's browser.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // Qt keeps these handlers per scheme for the whole process and calls the slot by its name, so
    // open must remain a slot that takes one QUrl.
    OpenedLinks() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Without this, Qt would go on sending links to a destroyed object.
    ~OpenedLinks() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> links;

public slots:
    void open(const QUrl& link) { links += link; }
};

// The notices read the counters of the process's settings (a folder of this test's own).
class NoticesTest : public testing::Test {
protected:
    void SetUp() override {
        // As at launch: the pages the notices link to are registered settings.
        ShellDefaults::registerDefaults(UserDefaults::standard());
        // The counters live in shared settings, so they are cleared before and after a test to
        // keep one test's counts out of the next.
        UserDefaults::standard().remove(SettingsKey::metrics());
    }
    void TearDown() override { UserDefaults::standard().remove(SettingsKey::metrics()); }
    PKMetricsManager& metrics = PKMetricsManager::sharedManager();
};

TEST_F(NoticesTest, TheHintLineShowsTheNoticesWorthShowingThenTheStandardHint) {
    struct Row {
        qint64 drops;
        qint64 browserAdds;
        const char* shown;
    };
    // A counter still at zero brings up the hint for that feature. With one drop and no browser
    // adds the extensions are advertised; with both at one, the standard hint about valid URLs
    // remains.
    const Row rows[] = {
        {1, 0, "Hint: Plovik has browser extensions! Learn More"},
        {0, 1, "Hint: You can drag & drop links into my tray icon"},
        {1, 1, "Valid URLs start with http:// https:// or sftp://"},
    };
    for (const Row& row : rows) {
        // Each row starts again from zero; otherwise the drop counted in the first row would still
        // be there in the second and hide its hint.
        UserDefaults::standard().remove(SettingsKey::metrics());
        metrics.incrementAndGet(PKMetricsManager::dragAndDrops(), row.drops);
        metrics.incrementAndGet(PKMetricsManager::browserExtAdds(), row.browserAdds);
        // The text is read right after construction, so the counters have to be set before the
        // label is made.
        HintLineLabel hint;
        QTextDocument shown;
        // The label holds HTML. Passing it through a document removes the tags and decodes
        // entities, leaving the words a user would read.
        shown.setHtml(hint.text());
        EXPECT_EQ(shown.toPlainText(), QString::fromUtf8(row.shown)) << row.drops << " " << row.browserAdds;
    }
}

TEST_F(NoticesTest, AClickOnTheNoticesLinkOpensItInTheBrowser) {
    // Counting a drop while browser adds stay at zero selects the extensions hint, which carries a
    // link.
    metrics.incrementAndGet(PKMetricsManager::dragAndDrops());
    OpenedLinks opened;
    HintLineLabel hint;
    ASSERT_TRUE(hint.text().contains(QStringLiteral("<a href="))) << hint.text().toStdString();
    // The first section drops everything up to and including href=", the second cuts at the
    // closing quote, which leaves the bare address.
    const QString link = hint.text().section(QStringLiteral("href=\""), 1).section(QLatin1Char('"'), 0, 0);
    // Emitting the signal stands in for a mouse click on the link.
    emit hint.linkActivated(link);
    EXPECT_EQ(opened.links, QList<QUrl>{QUrl(link)});
}

// Finds the visible alert by its object name and returns null when there is none, so callers can
// poll it both for the alert's appearance and for its closing.
QMessageBox* openAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("NewVersionAlert") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    }
    return nullptr;
}

TEST_F(NoticesTest, TheVersionAlertOpensTheDownloadPageOnlyForItsFirstButton) {
    const QVariantMap document{{QStringLiteral("build"), 120},
                               {QStringLiteral("info"), QStringLiteral("Faster resumes.")},
                               {QStringLiteral("url"), QStringLiteral("https://plovik.example.org/get")}};
    // Both buttons run with fresh objects, so a link opened for one cannot be counted for the
    // other.
    for (const char* button : {"Not Now", "Get Latest Version"}) {
        OpenedLinks opened;
        NewVersionAlertPresenter presenter;
        VersionCheck check(presenter);
        check.alertNewVersion(document);
        QMessageBox* alert = nullptr;
        // The assignment sits inside the retried condition, so the pointer is refreshed on each
        // try while events are processed.
        QTRY_VERIFY((alert = openAlert()) != nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("New Version Available"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Faster resumes."));
        EXPECT_EQ(alert->icon(), QMessageBox::Information);
        QPushButton* chosen = nullptr;
        for (QAbstractButton* candidate : alert->buttons()) {
            if (candidate->text() == QString::fromUtf8(button))
                chosen = qobject_cast<QPushButton*>(candidate);
        }
        ASSERT_NE(chosen, nullptr) << button;
        QTest::mouseClick(chosen, Qt::LeftButton);
        // Waiting for the alert to go lets the click take effect before the links are compared.
        QTRY_VERIFY(openAlert() == nullptr);
        const QList<QUrl> expected =
            std::string(button) == "Not Now"
                ? QList<QUrl>{}
                : QList<QUrl>{QUrl(QStringLiteral("https://plovik.example.org/get"))};
        EXPECT_EQ(opened.links, expected) << button;
    }
}

// The argument is the program to run: its exit status is passed back, 0 for true and 1 for false,
// and -1 means it could not be started.
TEST(SchemeRegistrationTest, AnswersTheStatusOfTheRegistration) {
    EXPECT_EQ(SchemeRegistration::registerDefaultHandler(QStringLiteral("true")), 0);
    EXPECT_EQ(SchemeRegistration::registerDefaultHandler(QStringLiteral("false")), 1);
    EXPECT_EQ(SchemeRegistration::registerDefaultHandler(QStringLiteral("/nonexistent/xdg-mime")), -1);
}

} // namespace
} // namespace plovik

#include "NoticesTest.moc"
