/*
 * Runs the version check against a small local server with canned answers and records what it
 * shows and opens. A test sets an answer for a path, then check() starts one check and spins the
 * event loop until the finished signal brings the outcome. The server is a Qt object of the same
 * thread, so it can answer only while that loop runs. The last two tests call the alert and the
 * reading of build numbers directly, without a network.
 */
#include "shell/versioncheck/VersionCheck.h"

#include "shell/NewVersionPresenter.h"
#include "tests/shell/CannedHTTPServer.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plovik;
using Outcome = VersionCheck::Outcome;
using Answer = test::CannedHTTPServer::Answer;

namespace {

class RecordingPresenter : public NewVersionPresenter {
public:
    // Calls answered before it returns, so a test can look at the opened pages as soon as the
    // check is over.
    void showNewVersionAlert(const NewVersionAlert& alert, std::function<void(bool)> answered) override {
        alerts.push_back(alert);
        answered(getLatest);
    }
    void openURL(const QUrl& page) override { opened.push_back(page); }

    // The choice given to each alert: true asks for the download page, false declines.
    bool getLatest = true;
    std::vector<NewVersionAlert> alerts;
    std::vector<QUrl> opened;
};

// One case of the table below: the answer served at path, the build said to be running (nullopt
// when it is unknown) and the outcome expected.
struct Row {
    const char* path;
    Answer answer;
    std::optional<QString> runningBuild;
    Outcome outcome;
};

const QByteArray newest120 =
    R"({"build": 120, "info": "Faster resumes.", "url": "https://plovik.example.org/get"})";

class VersionCheckTest : public testing::Test {
protected:
    // Runs one check against path and answers how it ended.
    std::optional<Outcome> check(const QUrl& endpoint, const std::optional<QString>& runningBuild) {
        VersionCheck versionCheck(presenter);
        versionCheck.setEndpoint(endpoint);
        versionCheck.setRunningBuild(runningBuild);
        // Kept short because the row that hangs has to wait it out.
        versionCheck.setTimeout(std::chrono::milliseconds(400));
        std::optional<Outcome> outcome;
        // Connected before the check starts, so that an early signal cannot be missed. The
        // expectation after the start then shows that none was sent from inside the call.
        QObject::connect(&versionCheck, &VersionCheck::finished,
                         [&outcome](Outcome result) { outcome = result; });
        versionCheck.ensureLatestVersion();
        EXPECT_FALSE(outcome.has_value()) << "the check must not block its caller";
        // If the wait gives up, outcome is still empty. That equals no expected Outcome, so the
        // calling test fails.
        test::spinUntil([&outcome] { return outcome.has_value(); });
        return outcome;
    }

    test::CannedHTTPServer server;
    RecordingPresenter presenter;
};

} // namespace

TEST_F(VersionCheckTest, AnswersAndWhatTheyLeadTo) {
    // A build given as text counts by its leading integer, so "121 beta" is newer than 120 but
    // equal to 121, and 120.9 is cut to 120. The html, no-type, server-error, missing and huge
    // rows carry a good document with a newer build, so only the type, the status or the size can
    // make them fail. The huge row puts 2 << 20 = 2097152 spaces, which JSON allows, in front of
    // it. An unusable build gives NoBuild, while an empty body or broken JSON gives NotJSON.
    const Row rows[] = {
        {"/newer", {200, "application/json", newest120}, "119", Outcome::NewerBuild},
        {"/equal", {200, "application/json", newest120}, "120", Outcome::UpToDate},
        {"/older", {200, "application/json", newest120}, "121", Outcome::UpToDate},
        {"/text-build",
         {200, "text/json", R"({"build": "121 beta", "url": "https://h/"})"},
         "120",
         Outcome::NewerBuild},
        {"/text-build-equal", {200, "text/javascript", R"({"build": "121 beta"})"}, "121", Outcome::UpToDate},
        {"/fraction",
         {200, "application/json; charset=utf-8", R"({"build": 120.9})"},
         "120",
         Outcome::UpToDate},
        {"/running-text", {200, "application/json", newest120}, " 119 (beta)", Outcome::NewerBuild},
        {"/no-running-build", {200, "application/json", newest120}, std::nullopt, Outcome::NoBuild},
        {"/missing-build",
         {200, "application/json", R"({"info": "x", "url": "https://h/"})"},
         "1",
         Outcome::NoBuild},
        {"/list-build", {200, "application/json", R"({"build": [200]})"}, "1", Outcome::NoBuild},
        {"/bool-build", {200, "application/json", R"({"build": true})"}, "0", Outcome::NoBuild},
        {"/null-build", {200, "application/json", R"({"build": null})"}, "1", Outcome::NoBuild},
        {"/array", {200, "application/json", R"([{"build": 200}])"}, "1", Outcome::NoBuild},
        {"/bad-json", {200, "application/json", R"({"build": 200,)"}, "1", Outcome::NotJSON},
        {"/empty", {200, "application/json", ""}, "1", Outcome::NotJSON},
        {"/html", {200, "text/html", newest120}, "1", Outcome::NotJSON},
        {"/no-type", {200, "", newest120}, "1", Outcome::NotJSON},
        {"/server-error", {500, "application/json", newest120}, "1", Outcome::RequestFailed},
        {"/missing", {404, "application/json", newest120}, "1", Outcome::RequestFailed},
        {"/hang", {200, "application/json", {}, true}, "1", Outcome::RequestFailed},
        {"/huge",
         {200, "application/json", QByteArray(2 << 20, ' ') + newest120},
         "1",
         Outcome::RequestFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        server.answer(QString::fromLatin1(row.path), row.answer);
        // The presenter serves all rows, so the alerts of the row before must go or the count
        // below would add up.
        presenter.alerts.clear();
        EXPECT_EQ(check(server.url(QString::fromLatin1(row.path)), row.runningBuild), row.outcome);
        EXPECT_EQ(presenter.alerts.size(), row.outcome == Outcome::NewerBuild ? 1u : 0u);
    }
}

TEST_F(VersionCheckTest, NewerBuildShowsTheAlertAndOpensTheDownloadPage) {
    server.answer("/v.json", {200, "application/json", newest120});
    EXPECT_EQ(check(server.url("/v.json"), "119"), Outcome::NewerBuild);
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_EQ(presenter.alerts[0].messageText, "New Version Available");
    EXPECT_EQ(presenter.alerts[0].informativeText, "Faster resumes.");
    EXPECT_EQ(presenter.alerts[0].getLatestButton, "Get Latest Version");
    EXPECT_EQ(presenter.alerts[0].notNowButton, "Not Now");
    EXPECT_EQ(presenter.opened, std::vector<QUrl>{QUrl("https://plovik.example.org/get")});

    // Declining is not remembered: the next check asks again, and opens nothing.
    presenter.getLatest = false;
    EXPECT_EQ(check(server.url("/v.json"), "119"), Outcome::NewerBuild);
    // The counts run over both checks: a second alert, but still only the page that the first one
    // opened.
    EXPECT_EQ(presenter.alerts.size(), 2u);
    EXPECT_EQ(presenter.opened.size(), 1u);
}

TEST_F(VersionCheckTest, UnreachableEndpointShowsNothing) {
    // Taken while the server still listens, because a closed QTcpServer no longer reports its
    // port.
    const QUrl endpoint = server.url("/v.json");
    server.close();
    EXPECT_EQ(check(endpoint, "1"), Outcome::RequestFailed);
    // An address without a host must fail in the same way, and also only after the call has
    // returned, as check() demands.
    EXPECT_EQ(check(QUrl("http://"), "1"), Outcome::RequestFailed);
    EXPECT_TRUE(presenter.alerts.empty());
}

TEST(VersionCheckAlert, OnlyAWebPageIsOpened) {
    // The addresses are QVariants, as values read from JSON are. Only http and https with a host
    // lead to a page; the alert itself must appear for each row, even when the url is a number or
    // absent.
    const std::pair<QVariant, bool> rows[] = {
        {"https://plovik.example.org/get", true},
        {"http://plovik.example.org/get", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"not a url at all", false},
        {"https://", false},
        {"", false},
        {42, false},
        {QVariant(), false},
    };
    for (const auto& [url, opened] : rows) {
        RecordingPresenter presenter;
        VersionCheck versionCheck(presenter);
        QVariantMap document{{"build", 2}, {"info", 7}};
        // The invalid QVariant is the case of a document without a url, so the key is left out
        // altogether.
        if (url.isValid())
            document.insert("url", url);
        versionCheck.alertNewVersion(document);
        ASSERT_EQ(presenter.alerts.size(), 1u);
        EXPECT_TRUE(presenter.alerts[0].informativeText.isEmpty()) << "info that is no text shows nothing";
        EXPECT_EQ(presenter.opened.size(), opened ? 1u : 0u) << url.toString().toStdString();
    }
}

TEST(VersionCheckBuild, NumbersAndTextsReadAsIntegers) {
    EXPECT_EQ(VersionCheck::buildNumber(120), 120);
    // 2^40 and -1e300 do not fit 32 bits and stop at the nearest limit.
    EXPECT_EQ(VersionCheck::buildNumber(qint64(1) << 40), 2147483647);
    EXPECT_EQ(VersionCheck::buildNumber(-1e300), -2147483647 - 1);
    EXPECT_EQ(VersionCheck::buildNumber(119.99), 119);
    EXPECT_EQ(VersionCheck::buildNumber("121 beta"), 121);
    // Text without digits is build 0, whereas true, null and a list are no build at all. The check
    // reports those as NoBuild.
    EXPECT_EQ(VersionCheck::buildNumber("beta"), 0);
    EXPECT_FALSE(VersionCheck::buildNumber(true).has_value());
    EXPECT_FALSE(VersionCheck::buildNumber(QVariant()).has_value());
    EXPECT_FALSE(VersionCheck::buildNumber(QVariantList{1}).has_value());
}
