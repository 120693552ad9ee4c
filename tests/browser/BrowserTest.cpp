#include "browser/BrowserView.h"
#include "browser/BrowserWindowController.h"
#include "browser/FolderButton.h"
#include "common/States.h"
#include "cookies/PersistentCookieJar.h"
#include "engine/CURLRemoteFile.h"
#include "engine/URLRemoteFile.h"
#include "tests/app/Screenshot.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/FileDigests.h"
#include "tests/support/TestServers.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace plovik {
namespace {

using test::spinFor;
using test::spinUntil;
using test::TestServers;

QUrl at(const QString& path) {
    return QUrl(TestServers::value("HTTP_BASE") + path);
}

const QString indexPath = QStringLiteral("/browser/index.html");

// Collects what a free browser window hands on.
class CollectingDelegate : public BrowserWindowControllerDelegate {
public:
    void browserDidCreateRemoteFile(BrowserWindowController&, const RemoteFilePtr& file) override {
        files.push_back(file);
    }
    std::vector<RemoteFilePtr> files;
};

class BrowserTest : public test::WindowFixture {
protected:
    BrowserTest() { defaults.setObject(SettingsKey::defaultThreading(), 4); }

    ~BrowserTest() override {
        for (BrowserWindowController* browser : browsers())
            delete browser;
    }

    static std::vector<BrowserWindowController*> browsers() {
        std::vector<BrowserWindowController*> found;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* browser = qobject_cast<BrowserWindowController*>(widget))
                found.push_back(browser);
        return found;
    }

    // Waits until browser has loaded the page at path.
    static testing::AssertionResult loaded(BrowserWindowController* browser,
                                           const QString& path = indexPath) {
        QWebEnginePage* page = browser->webView()->page();
        if (spinUntil(
                [&] {
                    return page->url().path() == path && !page->title().isEmpty() &&
                           browser->currentLocationLabel()->text() == page->url().toString();
                },
                std::chrono::seconds(30)))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "showing " << page->url().toString().toStdString() << " titled "
                                           << page->title().toStdString() << ", location "
                                           << browser->currentLocationLabel()->text().toStdString();
    }

    // Where the link with that id is and how many mouse moves its document has seen so far; null
    // while the page has no such link yet (it may still be parsing when its title shows). With
    // click set, the page's script clicks it.
    static QVariantList linkState(BrowserWindowController* browser, const QString& id, bool click) {
        // Shared with the answer, which may come after this call has given up waiting.
        auto answer = std::make_shared<std::optional<QVariant>>();
        browser->webView()->page()->runJavaScript(
            QStringLiteral("(function(){const e=document.getElementById('%1');if(!e)return null;"
                           "if(window.plovikMoves===undefined){window.plovikMoves=0;"
                           "document.addEventListener('mousemove',()=>{++window.plovikMoves;},true);}"
                           "if(%2)setTimeout(()=>e.click(),0);const r=e.getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2, window.plovikMoves];})()")
                .arg(id, click ? QStringLiteral("true") : QStringLiteral("false")),
            [answer](const QVariant& result) { *answer = result; });
        spinUntil([&] { return answer->has_value(); }, std::chrono::seconds(10));
        return answer->value_or(QVariant()).toList();
    }

    // Clicks the link with that id through the page's script, or as a user does with the mouse,
    // which also counts as the user's gesture for the page's history (and a right button asks
    // for the context menu). The engine drops mouse input on a document until it routes input to
    // it (after its first frame, later still in a slow build), so the mouse first moves over the
    // link until the document has seen a move: the button is then pressed once, and it is heard.
    static void click(BrowserWindowController* browser, const QString& id,
                      Qt::MouseButton mouse = Qt::NoButton) {
        const bool withMouse = mouse != Qt::NoButton;
        QVariantList state;
        ASSERT_TRUE(spinUntil([&] { return (state = linkState(browser, id, !withMouse)).size() == 3; },
                              std::chrono::seconds(10)))
            << qPrintable(id);
        if (!withMouse)
            return;
        QWidget* target = browser->webView()->focusProxy();
        ASSERT_TRUE(target);
        const QPoint where(static_cast<int>(state[0].toDouble()), static_cast<int>(state[1].toDouble()));
        int moves = 0;
        ASSERT_TRUE(spinUntil(
            [&] {
                // Between two points of the link, so that each is a move.
                QTest::mouseMove(target, where + QPoint(++moves % 2, 0));
                state = linkState(browser, id, false);
                return state.size() == 3 && state[2].toInt() > 0;
            },
            std::chrono::seconds(30)))
            << qPrintable(id) << ": no mouse move reached the page";
        QTest::mousePress(target, mouse, {}, where);
        QTest::mouseRelease(target, mouse, {}, where);
    }

    BrowserWindowController* freeWindow() {
        BrowserWindowController* browser = BrowserWindowController::createFreeSession(&delegate, defaults);
        browser->openURLInFreeSession(at(indexPath));
        EXPECT_TRUE(loaded(browser));
        return browser;
    }

    // What the downloads left in their folder (which also holds the fixture's settings).
    QStringList filesInFolder() const {
        QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        files.removeAll(QStringLiteral("settings.conf"));
        return files;
    }

    CollectingDelegate delegate;
};

// The path from the queue: an address that is an HTML page opens the browser over the window; a
// click on a file behind the page's cookie becomes a segmented download with the page as referer,
// which replaces the record, completes whole and is the only file left.
TEST_F(BrowserTest, AFileClickedInTheQueuesBrowserIsTakenOverBySegmentedDownload) {
    open(/*ticking=*/true);
    list.addRemoteFile(
        CURLRemoteFile::create(at(indexPath), 4, QUrl::fromLocalFile(dir.path() + QLatin1Char('/'))));
    window->controller().setCurrentState(QW_RUNNING);
    ASSERT_TRUE(spinUntil([&] { return browsers().size() == 1 && browsers()[0]->isVisible(); },
                          std::chrono::seconds(30)));
    BrowserWindowController* browser = browsers()[0];
    EXPECT_TRUE(browser->isModal());
    EXPECT_EQ(browser->parentWidget(), window.get());
    ASSERT_TRUE(loaded(browser));
    click(browser, QStringLiteral("guarded"));

    CURLRemoteFilePtr file;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (list.count() == 1)
                file = std::dynamic_pointer_cast<CURLRemoteFile>(list.content()[0]);
            return file && file->currentState() == RF_SUCCEEDED;
        },
        std::chrono::seconds(60)))
        << list.count() << " " << (list.count() ? list.content()[0]->metaObject()->className() : "")
        << (file ? qPrintable(file->URL().toString()) : "") << " state " << (file ? file->currentState() : -1)
        << " " << filesInFolder().join(QLatin1Char(' ')).toStdString() << " window "
        << window->controller().currentState();
    EXPECT_EQ(file->referer(), at(indexPath));
    EXPECT_EQ(file->URL(), at(QStringLiteral("/guarded/1MiB-plus-7.bin")));
    EXPECT_EQ(file->requestedPartitions(), 4u);
    const QString name = QStringLiteral("1MiB-plus-7.bin");
    EXPECT_EQ(test::sha256OfFile(dir.file(name)), test::expectedSha256(name));
    EXPECT_TRUE(spinUntil([&] { return filesInFolder() == QStringList{name}; }, std::chrono::seconds(10)))
        << qPrintable(filesInFolder().join(QLatin1Char(' ')));
}

// A server that drops our own transfer's probe (only the browser gets an answer there) leaves
// the download to the browser, which completes it with the cookie of the page.
TEST_F(BrowserTest, AProbeThatCannotReachTheServerKeepsTheBrowsersDownload) {
    BrowserWindowController* browser = freeWindow();
    click(browser, QStringLiteral("browseronly"));
    ASSERT_TRUE(spinUntil([&] { return delegate.files.size() == 1; }, std::chrono::seconds(60)));
    const auto file = std::dynamic_pointer_cast<URLRemoteFile>(delegate.files[0]);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sourceURL(), at(indexPath));
    ASSERT_TRUE(spinUntil([&] { return file->currentState() == RF_SUCCEEDED; }, std::chrono::seconds(30)))
        << file->currentState();
    const QString name = QStringLiteral("100KiB.bin");
    EXPECT_EQ(file->finalFilePath(), QUrl::fromLocalFile(dir.file(name)));
    EXPECT_EQ(file->totalBytesDownloaded(), 100 * 1024);
    EXPECT_EQ(test::sha256OfFile(dir.file(name)), test::expectedSha256(name));
}

// Text, an image and an HTML page sent as an attachment, which the engine would show, become
// downloads; the view stays on the page. Text and image are taken over by segmented downloads and
// the browser's files of them deleted; the page stays the browser's download, which completes.
TEST_F(BrowserTest, WhatTheEngineWouldShowIsDownloadedInstead) {
    BrowserWindowController* browser = freeWindow();
    struct Link {
        QString id;
        QString name;
        bool takenOver; // an HTML page stays the browser's download: the probe finds a page
    };
    for (const Link& link : {Link{QStringLiteral("text"), QStringLiteral("note.txt"), true},
                             Link{QStringLiteral("image"), QStringLiteral("pixel.png"), true},
                             Link{QStringLiteral("attached"), QStringLiteral("next.html"), false}}) {
        SCOPED_TRACE(qPrintable(link.id));
        const size_t before = delegate.files.size();
        click(browser, link.id);
        ASSERT_TRUE(spinUntil([&] { return delegate.files.size() == before + 1; }, std::chrono::seconds(30)))
            << "showing " << browser->webView()->page()->url().toString().toStdString();
        const RemoteFilePtr file = delegate.files.back();
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<CURLRemoteFile>(file)), link.takenOver);
        EXPECT_EQ(file->fileName(), link.name);
        if (!link.takenOver) {
            EXPECT_TRUE(
                spinUntil([&] { return file->currentState() == RF_SUCCEEDED; }, std::chrono::seconds(30)));
        }
        ASSERT_TRUE(loaded(browser));
    }
    // Only the browser's own download is left; those taken over were deleted.
    EXPECT_TRUE(spinUntil([&] { return filesInFolder() == QStringList{QStringLiteral("next.html")}; },
                          std::chrono::seconds(10)))
        << qPrintable(filesInFolder().join(QLatin1Char(' ')));
}

// The bar's folder field shows the path downloads go to, with room for a few folders; where the
// bar has too little room, it is shortened in the middle and ends with the last folder.
TEST_F(BrowserTest, TheFolderFieldShowsTheWholePathOrItsEndWithinItsWidth) {
    BrowserWindowController* browser = freeWindow();
    const QString deep = dir.file(QStringLiteral("a folder with a rather long name/and one more/iso images"));
    ASSERT_TRUE(QDir().mkpath(deep));
    browser->setDirectoryURL(QUrl::fromLocalFile(deep));
    FolderButton* field = browser->folderField();
    const auto fits = [field] {
        return field->fontMetrics().horizontalAdvance(field->text()) < field->width();
    };

    browser->resize(1000, 700);
    ASSERT_TRUE(spinUntil([&] { return field->width() >= 1000 / 5; })) << field->width();
    EXPECT_TRUE(field->text().endsWith(QStringLiteral("iso images"))) << qPrintable(field->text());
    EXPECT_TRUE(field->text().startsWith(dir.path().left(4))) << qPrintable(field->text());
    EXPECT_TRUE(fits());
    EXPECT_EQ(field->toolTip(), deep);
    if (!qEnvironmentVariableIsEmpty("PLOVIK_SCREENS_DIR")) {
        spinFor(std::chrono::milliseconds(500)); // the engine's first frame reaches the widget
        test::saveScreenshot(*browser, QStringLiteral("browser-folder-field"));
    }

    browser->resize(520, 400);
    ASSERT_TRUE(spinUntil([&] { return field->width() < 1000 / 5; }));
    EXPECT_GE(field->width(), field->minimumSizeHint().width());
    EXPECT_TRUE(field->text().endsWith(QStringLiteral("images"))) << qPrintable(field->text());
    EXPECT_TRUE(fits());
}

// A link that asks for a new window loads in the same view; the context menu has no entries that
// would download past the capture or open another window.
TEST_F(BrowserTest, NewWindowsLoadInTheSameViewAndTheMenuIsTrimmed) {
    BrowserWindowController* browser = freeWindow();
    if (!qEnvironmentVariableIsEmpty("PLOVIK_SCREENS_DIR")) {
        spinFor(std::chrono::milliseconds(500)); // the engine's first frame reaches the widget
        test::saveScreenshot(*browser, QStringLiteral("browser"));
    }
    click(browser, QStringLiteral("blank"), Qt::LeftButton);
    ASSERT_TRUE(loaded(browser, QStringLiteral("/browser/next.html")));
    EXPECT_EQ(browsers().size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return browser->backButton()->isEnabled(); }));
    browser->clickNavigation(0);
    ASSERT_TRUE(loaded(browser));
    EXPECT_TRUE(spinUntil([&] { return browser->forwardButton()->isEnabled(); }));

    // The engine asks for the menu when the renderer has taken the press.
    click(browser, QStringLiteral("file"), Qt::RightButton);
    ASSERT_TRUE(
        spinUntil([&] { return browser->webView()->shownMenu() != nullptr; }, std::chrono::seconds(30)));
    QMenu* menu = browser->webView()->shownMenu();
    EXPECT_FALSE(menu->actions().isEmpty());
    for (const QWebEnginePage::WebAction gone :
         {QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::OpenLinkInNewWindow,
          QWebEnginePage::OpenLinkInNewTab})
        EXPECT_FALSE(menu->actions().contains(browser->webView()->pageAction(gone))) << gone;
    menu->close();
}

// A modal session ends with its reason: closed (no record), popped out into a free window on the
// page it began on (whose downloads then go to the delegate), or its first caught download.
TEST_F(BrowserTest, AModalSessionEndsWithItsReason) {
    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    enum class Ending { Close, PopOut, Download };
    for (const auto& [ending, reason] : {std::pair{Ending::Close, 0ull}, std::pair{Ending::PopOut, 1ull},
                                         std::pair{Ending::Download, 2ull}}) {
        SCOPED_TRACE(reason);
        // The controller deletes itself once its session is over.
        QPointer<BrowserWindowController> browser = BrowserWindowController::createModal(&delegate, defaults);
        std::vector<std::pair<quint64, RemoteFilePtr>> ends;
        QObject::connect(browser, &BrowserWindowController::sessionEnded,
                         [&](quint64 why, const RemoteFilePtr& record) { ends.emplace_back(why, record); });
        browser->getDownloadFromURLInModal(at(indexPath), &parent);
        ASSERT_TRUE(loaded(browser));
        if (ending == Ending::Close)
            browser->close();
        else if (ending == Ending::PopOut)
            browser->popOutButton()->click();
        else
            click(browser, QStringLiteral("file"));
        ASSERT_TRUE(spinUntil([&] { return !ends.empty(); }, std::chrono::seconds(30)));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].first, reason);
        EXPECT_TRUE(!browser || !browser->isVisible());
        const RemoteFilePtr& record = ends[0].second;
        ASSERT_EQ(static_cast<bool>(record), ending == Ending::Download);
        if (record) {
            const auto segmented = std::dynamic_pointer_cast<CURLRemoteFile>(record);
            ASSERT_TRUE(segmented);
            EXPECT_EQ(segmented->referer(), at(indexPath));
        }
    }
    EXPECT_TRUE(delegate.files.empty());

    // The popped-out window, on the page the session began on, hands its downloads to the delegate.
    const auto freeWindows = [] {
        std::vector<BrowserWindowController*> found;
        for (BrowserWindowController* browser : browsers())
            if (!browser->isModal())
                found.push_back(browser);
        return found;
    };
    ASSERT_EQ(freeWindows().size(), 1u);
    BrowserWindowController* free = freeWindows()[0];
    EXPECT_TRUE(free->isVisible());
    EXPECT_EQ(free->initialURL(), at(indexPath));
    ASSERT_TRUE(loaded(free));
    click(free, QStringLiteral("file"));
    EXPECT_TRUE(spinUntil([&] { return delegate.files.size() == 1; }, std::chrono::seconds(30)));
}

// The restart below runs these phases, each in a process of its own over one data folder, as the
// program would run twice: they are not run by themselves.
class CookieRestartPhase : public BrowserTest {
protected:
    static bool jarHolds(const QByteArray& name) {
        const QList<QNetworkCookie> cookies = PersistentCookieJar::installStandard().cookies();
        return std::any_of(cookies.begin(), cookies.end(),
                           [&](const QNetworkCookie& cookie) { return cookie.name() == name; });
    }

    static QByteArray savedJar() {
        QFile file(PersistentCookieJar::installStandard().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A page sets a cookie for a day and a session cookie; the first reaches the file by itself.
TEST_F(CookieRestartPhase, DISABLED_APageSetsItsCookies) {
    BrowserWindowController* browser = BrowserWindowController::createFreeSession(&delegate, defaults);
    browser->openURLInFreeSession(at(QStringLiteral("/browser/remember.html")));
    ASSERT_TRUE(loaded(browser, QStringLiteral("/browser/remember.html")));
    ASSERT_TRUE(spinUntil([] { return jarHolds("plovik_remembered") && jarHolds("plovik_session"); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(spinUntil([] { return savedJar().contains("plovik_remembered"); }, std::chrono::seconds(10)));
}

// Started again: the session cookie is gone, so its location refuses the browser; the saved one is
// sent by the browser and by the transfer that takes the download over, which completes.
TEST_F(CookieRestartPhase, DISABLED_TheSavedCookieOpensItsLocation) {
    EXPECT_TRUE(jarHolds("plovik_remembered"));
    EXPECT_FALSE(jarHolds("plovik_session"));
    const QString page = QStringLiteral("/browser/kept.html");
    open(/*ticking=*/true);
    list.addRemoteFile(
        CURLRemoteFile::create(at(page), 4, QUrl::fromLocalFile(dir.path() + QLatin1Char('/'))));
    window->controller().setCurrentState(QW_RUNNING);
    ASSERT_TRUE(spinUntil([&] { return browsers().size() == 1 && browsers()[0]->isVisible(); },
                          std::chrono::seconds(30)));
    BrowserWindowController* browser = browsers()[0];
    ASSERT_TRUE(loaded(browser, page));

    click(browser, QStringLiteral("guarded"));
    EXPECT_TRUE(
        spinUntil([&] { return browser->webView()->page()->title() == QStringLiteral("403 Forbidden"); },
                  std::chrono::seconds(30)))
        << qPrintable(browser->webView()->page()->title());
    browser->webView()->load(at(page));
    ASSERT_TRUE(loaded(browser, page));

    click(browser, QStringLiteral("remembered"));
    CURLRemoteFilePtr file;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (list.count() == 1)
                file = std::dynamic_pointer_cast<CURLRemoteFile>(list.content()[0]);
            return file && file->URL().path().startsWith(QStringLiteral("/remembered/")) &&
                   file->currentState() == RF_SUCCEEDED;
        },
        std::chrono::seconds(60)))
        << (file ? qPrintable(file->URL().toString()) : "") << " state "
        << (file ? file->currentState() : -1);
    const QString name = QStringLiteral("1MiB-plus-7.bin");
    EXPECT_EQ(test::sha256OfFile(dir.file(name)), test::expectedSha256(name));
}

// Runs one phase above as a process of its own with dataHome as its data folder; its output goes
// into this test's.
testing::AssertionResult ranPhase(const QString& phase, const QString& dataHome) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=CookieRestartPhase.DISABLED_") + phase});
    const bool finished = child.waitForFinished(240'000);
    const QByteArray output = child.readAll();
    if (finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
        output.contains("[  PASSED  ] 1 test."))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << qPrintable(phase) << " ended with " << child.exitCode() << ":\n"
                                       << output.toStdString();
}

// A cookie a page set outlives the program in a file only the user may read; a session cookie
// does not.
TEST(BrowserCookies, ACookieSetByAPageOutlivesTheProgramAndASessionCookieDoesNot) {
    test::TempDir data;
    ASSERT_TRUE(ranPhase(QStringLiteral("APageSetsItsCookies"), data.path()));
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::lstat(qPrintable(data.file(QStringLiteral("plovik"))), &folder), 0);
    ASSERT_EQ(::lstat(qPrintable(data.file(QStringLiteral("plovik/cookies.json"))), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    QFile saved(data.file(QStringLiteral("plovik/cookies.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray content = saved.readAll();
    EXPECT_TRUE(content.contains("plovik_remembered"));
    EXPECT_FALSE(content.contains("plovik_session"));
    ASSERT_TRUE(ranPhase(QStringLiteral("TheSavedCookieOpensItsLocation"), data.path()));
}

} // namespace
} // namespace plovik
