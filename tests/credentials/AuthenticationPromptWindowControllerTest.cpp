/*
 * Drives the prompt controller through whole prompts and checks what reaches the view, the
 * delegate and the completion callback. The fixture puts the controller between a scripted view
 * and a recording delegate. A test fills the view's scripts first, then calls prompt(); the view
 * records what it was shown and plays the matching script, which presses a button on the
 * controller. The answer goes to the delegate and then to the completion, so a scripted prompt
 * with nothing open before it is over when prompt() returns.
 */
#include "credentials/AuthenticationPromptWindowController.h"

#include "credentials/AuthenticationPromptDelegate.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/credentials/QtPrinters.h"
#include "tests/credentials/ScriptedPromptView.h"
#include "tests/support/TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace plovik;
using namespace plovik::test;

namespace {

class RecordingDelegate : public AuthenticationPromptDelegate {
public:
    struct Completed {
        PKAuthTokenPtr result;
        bool shouldSave;
    };
    std::vector<Completed> completed;
    int canceled = 0;

    void promptCompletedWithResult(const PKAuthTokenPtr& result, bool shouldSave) override {
        completed.push_back({result, shouldSave});
    }
    void promptCanceled() override { ++canceled; }
    // Adds both kinds of answer, so an OK and a cancel each count as one and the sum can be held
    // against the number of completions.
    size_t answers() const { return completed.size() + static_cast<size_t>(canceled); }
};

class CredentialPrompt : public testing::Test {
protected:
    TempDir dir;
    UserDefaults defaults{dir.file(QStringLiteral("plovik.conf"))};
    RecordingDelegate delegate;
    // Declared after the delegate and the defaults because it is built from both; members are
    // destroyed in reverse order, so it also goes before them.
    AuthenticationPromptWindowController controller{&delegate, defaults};
    std::shared_ptr<ScriptedPromptView> view = std::make_shared<ScriptedPromptView>();

    void SetUp() override { controller.setView(view); }

    size_t completions = 0;

    void prompt(const char* service, const char* username, const char* password) {
        controller.promptAuthenticationForToken(
            PKAuthToken::create(QString::fromUtf8(service), QString::fromUtf8(username),
                                QString::fromUtf8(password)),
            [this] {
                // Counted before the comparison: in the first prompt this becomes 1, and a
                // delegate not yet told would still stand at 0 and fail the check.
                ++completions;
                EXPECT_EQ(delegate.answers(), completions) << "the delegate hears the answer first";
            });
    }
};

TEST_F(CredentialPrompt, FocusGoesToThePasswordWhenAUserNameIsShown) {
    view->scripts = {ScriptedPromptView::cancel(), ScriptedPromptView::cancel()};
    prompt("ftp://h", "ann", "");
    prompt("ftp://h", "", "");
    ASSERT_EQ(view->shown.size(), 2u);
    EXPECT_EQ(view->shown[0].focus, AuthenticationPromptField::Password);
    EXPECT_EQ(view->shown[1].focus, AuthenticationPromptField::Username);
    EXPECT_EQ(view->shown[1].username, QString());
}

TEST_F(CredentialPrompt, OkReportsWhatWasEnteredWithTheCheckBoxState) {
    // The typed values differ from the "ann" and "refused" passed in, so a result that merely
    // echoed the token would fail.
    view->scripts = {ScriptedPromptView::answer(QStringLiteral("bob"), QStringLiteral("typed"), false),
                     ScriptedPromptView::answer(QStringLiteral(""), QStringLiteral(""), true)};
    prompt("sftp://h", "ann", "refused");
    prompt("sftp://h", "ann", "refused");

    ASSERT_EQ(delegate.completed.size(), 2u);
    EXPECT_EQ(delegate.canceled, 0);
    EXPECT_EQ(delegate.completed[0].result->service(), QStringLiteral("sftp://h"));
    EXPECT_EQ(delegate.completed[0].result->username(), QStringLiteral("bob"));
    EXPECT_EQ(delegate.completed[0].result->password(), QStringLiteral("typed"));
    EXPECT_FALSE(delegate.completed[0].shouldSave);
    // Empty entries are passed on as entered.
    EXPECT_EQ(delegate.completed[1].result->username(), QString());
    EXPECT_EQ(delegate.completed[1].result->password(), QString());
    EXPECT_TRUE(delegate.completed[1].shouldSave);
    EXPECT_EQ(view->stopCount, 2);
}

TEST_F(CredentialPrompt, TheCheckBoxKeepsItsStateFromOnePromptToTheNext) {
    // Presses OK without touching the fields or the box, so shouldSave shows the state the
    // controller already had.
    auto pressOk = [](AuthenticationPromptWindowController& shown) {
        shown.modalFinished(AuthenticationPromptButton::Ok);
    };
    view->scripts = {pressOk, ScriptedPromptView::answer(QStringLiteral("a"), QStringLiteral("b"), true),
                     pressOk};
    prompt("ftp://h", "ann", "pw");
    prompt("ftp://h", "ann", "pw");
    prompt("ftp://h", "ann", "pw");
    ASSERT_EQ(delegate.completed.size(), 3u);
    EXPECT_FALSE(delegate.completed[0].shouldSave);
    EXPECT_TRUE(delegate.completed[2].shouldSave);
}

TEST_F(CredentialPrompt, ExactlyOneAnswerAndOneCompletionPerPromptWhenEverTheAnswerComes) {
    // The first script presses OK after Cancel; that second press must add neither an answer nor a
    // completion.
    view->scripts = {
        [](AuthenticationPromptWindowController& shown) {
            shown.modalFinished(AuthenticationPromptButton::Cancel);
            shown.modalFinished(AuthenticationPromptButton::Ok);
        },
        [](AuthenticationPromptWindowController&) {}, // left open, answered below
        ScriptedPromptView::cancel(),
    };
    prompt("ftp://h", "ann", "pw");
    EXPECT_EQ(delegate.canceled, 1);
    EXPECT_EQ(completions, 1u);
    EXPECT_EQ(view->stopCount, 1);

    prompt("ftp://h", "ann", "pw");
    prompt("sftp://other", "bob", ""); // waits for the open prompt
    EXPECT_EQ(view->shown.size(), 2u);
    EXPECT_EQ(completions, 1u);

    controller.setPassword(QStringLiteral("typed"));
    // This one press answers the open prompt and brings up the waiting one, whose script cancels
    // at once, so completions go from 1 to 3.
    controller.modalFinished(AuthenticationPromptButton::Ok);
    ASSERT_EQ(delegate.completed.size(), 1u);
    EXPECT_EQ(delegate.completed[0].result->password(), QStringLiteral("typed"));
    ASSERT_EQ(view->shown.size(), 3u);
    EXPECT_EQ(view->shown[2].service, QStringLiteral("sftp://other"));
    EXPECT_EQ(view->shown[2].username, QStringLiteral("bob"));
    EXPECT_EQ(delegate.canceled, 2);
    EXPECT_EQ(completions, 3u);

    controller.modalFinished(AuthenticationPromptButton::Ok); // no prompt is showing
    EXPECT_EQ(completions, 3u);

    // Without a view nothing can be shown, and the prompt must still end, as a cancel with its
    // completion.
    controller.setView(nullptr);
    prompt("ftp://h", "ann", "pw");
    EXPECT_EQ(delegate.canceled, 3);
    EXPECT_EQ(completions, 4u);
}

TEST_F(CredentialPrompt, KeyPairHintOnlyForSftpOnceAKeyFolderIsChosen) {
    struct HintCase {
        const char* service;
        QByteArray bookmark;
        bool hint;
    };
    const QByteArray bookmark("/home/ann/.ssh");
    // The last case has "sftp" in the host only, so a plain search of the service text would
    // wrongly give the hint.
    const std::vector<HintCase> cases = {
        {"sftp://h", bookmark, true},
        {"sftp://h", QByteArray(), false},
        {"ftp://h", bookmark, false},
        {"https://h", bookmark, false},
        {"http://sftp.example", bookmark, false},
    };
    for (const HintCase& hint : cases) {
        defaults.setObject(SettingsKey::sshDirectoryBookmark(), hint.bookmark);
        view->scripts = {ScriptedPromptView::cancel()};
        // The view picks its script by the number of prompts shown. Without this, the second case
        // would be prompt 2 with one script, stay open and block the later ones.
        view->shown.clear();
        prompt(hint.service, "ann", "pw");
        ASSERT_EQ(view->shown.size(), 1u);
        EXPECT_EQ(view->shown[0].keypairHint, hint.hint) << hint.service << " " << hint.bookmark.constData();
    }
}

TEST_F(CredentialPrompt, AChangeOfServiceIsAnnouncedForTheHint) {
    QSignalSpy serviceChanged(&controller, &AuthenticationPromptWindowController::serviceChanged);
    view->scripts = {ScriptedPromptView::cancel(), ScriptedPromptView::cancel(),
                     ScriptedPromptView::cancel()};
    prompt("ftp://h", "ann", "pw");
    prompt("sftp://h", "ann", "pw");
    prompt("sftp://h", "bob", "pw");
    // Three prompts give two signals, for ftp and then sftp; the third changes only the user name.
    EXPECT_EQ(serviceChanged.count(), 2);
}

} // namespace
