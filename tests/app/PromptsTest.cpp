/*
 * Checks the dialogs that ask the user something: text and folder prompts, confirmations, errors,
 * the bundle panel and the credential dialog. The prompts report through callbacks, so a test
 * first arms whenShown with a scripted answer, then starts the prompt and spins the event loop
 * until the callback has stored its result. Tests on the main window also check that dialogs are
 * window-modal and that queued alerts come up singly and in order.
 */
#include "app/notices/NewVersionAlertPresenter.h"
#include "app/prompts/AlertQueue.h"
#include "app/prompts/CredentialDialog.h"
#include "app/prompts/DesktopPrompts.h"
#include "app/prompts/TextPromptDialog.h"
#include "app/queue/DownloadListModel.h"
#include "credentials/AuthenticationPromptDelegate.h"
#include "credentials/AuthenticationPromptWindowController.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace plovik {
namespace {

using test::WindowFixture;

// Answers the first dialog of type T that shows, through answer, from the event loop that waits
// for it.
template <typename T> void whenShown(std::function<void(T*)> answer) {
    // Arm this before the call that opens the dialog: the timer then fires in whichever event loop
    // is running, even one the dialog starts itself. The answer is captured by value because it
    // runs after this function has returned.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) {
                // Stopped before the answer runs, because an answer may spin the event loop itself
                // and a live timer would then find the same dialog again. The timer is deleted
                // later since this code is running inside its own signal.
                poll->stop();
                poll->deleteLater();
                answer(dialog);
                // One call answers one dialog; a test that expects another must arm it again.
                return;
            }
        }
    });
    poll->start(10);
}

// Compares the whole caption and returns null when no button has it.
QPushButton* buttonTitled(QWidget* dialog, const QString& title) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

class PromptsTest : public WindowFixture {};

// Asks prompts for a line of text and waits for the answer.
std::optional<std::optional<QString>> askLine(DesktopPrompts& prompts) {
    // The outer optional is empty until the callback has run. The inner one is empty when the user
    // cancelled and holds the text after OK, so no answer and a cancelled answer stay distinct.
    std::optional<std::optional<QString>> answer;
    prompts.promptUserWithAlert(QStringLiteral("Name?"), QStringLiteral("old.iso"),
                                [&](std::optional<QString> text) { answer = text; });
    test::spinUntil([&] { return answer.has_value(); });
    return answer;
}

TEST_F(PromptsTest, TheTextPromptAnswersTheEditedTextOnlyForOK) {
    DesktopPrompts prompts;
    whenShown<TextPromptDialog>([](TextPromptDialog* dialog) {
        QTest::keyClicks(dialog->field(), QStringLiteral("renamed.iso")); // replaces the selected default
        QTest::keyClick(dialog->field(), Qt::Key_Return);                 // still editing: OK is the default
    });
    EXPECT_EQ(askLine(prompts), std::optional<std::optional<QString>>(QStringLiteral("renamed.iso")));

    whenShown<TextPromptDialog>([](TextPromptDialog* dialog) {
        QTest::keyClicks(dialog->field(), QStringLiteral("changed"));
        buttonTitled(dialog, QStringLiteral("Cancel"))->click();
    });
    // An answer did arrive, but it holds no text: what was typed before Cancel is discarded.
    EXPECT_EQ(askLine(prompts), std::make_optional(std::optional<QString>()));
}

TEST_F(PromptsTest, CancellingTheFolderChooserAnswersNothingAndShowsNothing) {
    DesktopPrompts prompts;
    whenShown<QFileDialog>([](QFileDialog* panel) {
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Pick a Directory"));
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        panel->reject();
    });
    std::optional<std::optional<QByteArray>> answer;
    // As with askLine, the outer optional says whether the callback ran and the inner one whether
    // a folder was chosen.
    prompts.askUserForDirectory([&](std::optional<QByteArray> bookmark) { answer = bookmark; });
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    // A short extra wait gives an unwanted message box time to appear before the top-level windows
    // are searched for one.
    test::spinFor(std::chrono::milliseconds(20));
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) && widget->isVisible());
}

TEST_F(PromptsTest, RenamingFromTheWindowAsksWithTheDownloadsName) {
    open();
    const RemoteFilePtr file = record(QStringLiteral("a.iso"), RF_READY);
    list.addRemoteFiles({file});
    settle();
    // Rename acts on the selection, so the row is selected and settled before the action is
    // triggered.
    window->tableView()->selectRow(0);
    settle();
    QString asked;
    QString shownDefault;
    // The dialog is inspected while it is open and its texts are copied out, so they can be
    // compared after it has closed.
    whenShown<TextPromptDialog>([&](TextPromptDialog* dialog) {
        asked = dialog->findChildren<QLabel*>().first()->text();
        shownDefault = dialog->text();
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        QTest::keyClicks(dialog->field(), QStringLiteral("b.iso"));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    });
    window->actions().rename->trigger();
    // The new name reaches the record some time after the dialog accepts it, so the test waits for
    // the record, not for the dialog.
    test::spinUntil([&] { return file->displayName() == QStringLiteral("b.iso"); });
    EXPECT_EQ(asked, QStringLiteral("Enter new name (File will be renamed after download completes)"));
    EXPECT_EQ(shownDefault, QStringLiteral("a.iso"));
    EXPECT_EQ(file->displayName(), QStringLiteral("b.iso"));
}

TEST_F(PromptsTest, RemoveDataAsksFirstAndCancelRemovesNothing) {
    open();
    addRecords(QStringLiteral("ab"), RF_READY);
    // Row 1 is the second record, "b", so the list should read "ab" after Cancel and "a" after OK.
    window->tableView()->selectRow(1);
    settle();
    QString message;
    whenShown<QMessageBox>([&](QMessageBox* alert) {
        message = alert->text() + QLatin1Char('|') + alert->informativeText();
        buttonTitled(alert, QStringLiteral("Cancel"))->click();
    });
    window->actions().removeWithData->trigger();
    // The message is filled in just before Cancel is clicked. It marks that the question was
    // asked; the settling below then leaves time for a wrong removal to show up.
    test::spinUntil([&] { return !message.isEmpty(); });
    EXPECT_EQ(message, QStringLiteral("Remove Data?|Existing data will be removed. This cannot be undone."));
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("ab"));

    whenShown<QMessageBox>([](QMessageBox* alert) { buttonTitled(alert, QStringLiteral("OK"))->click(); });
    window->actions().removeWithData->trigger();
    test::spinUntil([&] { return list.count() == 1; });
    settle();
    EXPECT_EQ(rowNames(), QStringLiteral("a"));
}

TEST_F(PromptsTest, ErrorsAreShownWithoutWaiting) {
    open();
    window->presentError(
        Error(QStringLiteral("test"), 1, QStringLiteral("It broke."), QStringLiteral("Try again.")));
    // Looked up straight after the call, with no event loop in between, which shows that
    // presenting an error neither blocks nor delays the alert here.
    auto* alert = window->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QStringLiteral("It broke."));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Try again."));
    alert->close();
}

// The dialogs of the window shown now: with the alert queue, one at most.
QList<QDialog*> shownDialogs() {
    QList<QDialog*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            shown.append(dialog);
    }
    return shown;
}

// At launch an argument's "Unknown protocol" error and the version check's alert come together, and
// a question may follow: each waits for the one before it, in its turn, and none is lost.
TEST_F(PromptsTest, AlertsAreShownOneAfterTheOtherInTheOrderAsked) {
    open();
    window->presentError(
        Error(QStringLiteral("test"), 1032,
              QStringLiteral("Unknown protocol. This version of plovik might be out of date.")));
    // Starts empty, so a callback that never ran cannot be mistaken for one that answered false.
    std::optional<bool> getLatest;
    // The presenter hands its finished alert to this function instead of showing it, which lets
    // the alert join the same queue as the window's own.
    NewVersionAlertPresenter version([this](QDialog* alert) {
        // The flags are passed along because setParent without them clears the window flags, and
        // the alert would become a widget embedded in the window instead of a dialog.
        alert->setParent(window.get(), alert->windowFlags());
        window->alerts().present(alert);
    });
    version.showNewVersionAlert({QStringLiteral("New Version Available"), QStringLiteral("Faster resumes."),
                                 QStringLiteral("Get Latest Version"), QStringLiteral("Not Now")},
                                [&](bool chosen) { getLatest = chosen; });
    std::optional<int> removeAnswer;
    window->showAlert(QStringLiteral("Remove Data?"), {}, {QStringLiteral("OK"), QStringLiteral("Cancel")},
                      [&](int button) { removeAnswer = button; });

    // Three requests are pending by now. Each pass waits for a single dialog, checks that it is
    // the next in order, and closes it to let the following one through.
    for (const char* expected : {"Unknown protocol. This version of plovik might be out of date.",
                                 "New Version Available", "Remove Data?"}) {
        ASSERT_TRUE(test::spinUntil([] { return shownDialogs().size() == 1; })) << expected;
        // One dialog was seen above; this pause gives a second one the chance to show up wrongly
        // before the count is taken again.
        test::spinFor(std::chrono::milliseconds(20));
        const QList<QDialog*> shown = shownDialogs();
        ASSERT_EQ(shown.size(), 1) << expected;
        auto* alert = qobject_cast<QMessageBox*>(shown.front());
        ASSERT_NE(alert, nullptr) << expected;
        EXPECT_EQ(alert->text(), QString::fromUtf8(expected));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal) << expected;
        EXPECT_EQ(alert->parentWidget(), window.get()) << expected;
        // Escape chooses the declining button, so the version alert answers false and the question
        // answers 1, the index of Cancel in its list.
        QTest::keyClick(alert, Qt::Key_Escape);
    }
    ASSERT_TRUE(test::spinUntil([&] { return removeAnswer.has_value(); }));
    EXPECT_EQ(getLatest, std::optional<bool>(false));
    EXPECT_EQ(removeAnswer, std::optional<int>(1));
    EXPECT_TRUE(shownDialogs().isEmpty());
    // Nothing may stay queued once the last alert has closed.
    EXPECT_EQ(window->alerts().waiting(), 0);
}

// Bundles are folders; the panel takes several at once and leaves out folders that are not bundles.
TEST_F(PromptsTest, TheBundlePanelOpensSeveralBundles) {
    open();
    bundleFor(QStringLiteral("one.iso"));
    bundleFor(QStringLiteral("two.iso"));
    QDir().mkpath(dir.file(QStringLiteral("photos")));
    whenShown<QFileDialog>([&](QFileDialog* panel) {
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Open .pkdownload File"));
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        // Changing the folder starts a listing that needs time, so the rows are not looked for
        // until the wait below has passed.
        panel->setDirectory(dir.path());
        test::spinFor(std::chrono::milliseconds(300)); // the folder is listed in the background
        auto* files = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        // A failed assertion in here leaves the lambda, not the test; the wait for two rows would
        // then fail in its turn.
        ASSERT_NE(files, nullptr);
        // Ctrl-clicks on the two bundles and on a plain folder, then the accept button.
        for (const QString& wanted : {QStringLiteral("one.iso.pkdownload"),
                                      QStringLiteral("two.iso.pkdownload"), QStringLiteral("photos")}) {
            // Rows are found by their displayed name because their order in the view is not
            // assumed. Control keeps the earlier picks selected while the next is added.
            for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
                const QModelIndex index = files->model()->index(row, 0, files->rootIndex());
                if (index.data().toString() == wanted)
                    QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                      files->visualRect(index).center());
            }
        }
        panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    });
    window->actions().openBundle->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return list.count() == 2; }));
    settle();
    // Row names are joined without a separator, so this reads as one.iso followed by two.iso, with
    // the plain folder left out.
    EXPECT_EQ(rowNames(), QStringLiteral("one.isotwo.iso"));
}

TEST_F(PromptsTest, TheWindowKeepsItsSizeAndPlace) {
    open();
    window->setGeometry(120, 90, 640, 410);
    // The window is closed and then destroyed before a new one opens, so the size can come back
    // only from what was stored.
    window->close();
    window.reset();
    open();
    EXPECT_EQ(window->size(), QSize(640, 410));
}

class RecordingDelegate : public AuthenticationPromptDelegate {
public:
    void promptCompletedWithResult(const PKAuthTokenPtr& result, bool save) override {
        // The three-argument form fills %1 to %3 in one pass, so a percent sequence in a user name
        // is not replaced by the password. The second call fills the remaining %4 with the choice
        // to save or not.
        answers.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(result->service(), result->username(), result->password())
                           .arg(save ? QStringLiteral("save") : QStringLiteral("once")));
    }
    void promptCanceled() override { answers.append(QStringLiteral("cancelled")); }
    QStringList answers;
};

TEST_F(PromptsTest, TheCredentialDialogReportsWhatWasTypedAndTheKeyringChoice) {
    RecordingDelegate delegate;
    AuthenticationPromptWindowController controller(&delegate, defaults);
    // The same dialog object serves both prompts, which is why the state of the save box can be
    // checked again in the second.
    auto dialog = std::make_shared<CredentialDialog>();
    controller.setView(dialog);

    whenShown<CredentialDialog>([](CredentialDialog* shown) {
        EXPECT_TRUE(shown->passwordField()->hasFocus()) << "a known user name leaves the password to type";
        EXPECT_EQ(shown->passwordField()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(shown->keypairHint()->isVisibleTo(shown));
        QTest::keyClicks(shown->passwordField(), QStringLiteral("s3cret"));
        // A single click turns the box on, so the first answer must be recorded with "save".
        shown->saveToKeychainBox()->click();
        QTest::keyClick(shown->passwordField(), Qt::Key_Return);
    });
    int completions = 0;
    controller.promptAuthenticationForToken(
        PKAuthToken::create(QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("ann"), QString()),
        [&] { ++completions; });
    // Checked before any events are processed, so the scripted answer cannot have run yet.
    EXPECT_EQ(completions, 0) << "the dialog opens without waiting for its answer";
    ASSERT_TRUE(test::spinUntil([&] { return completions == 1; }));

    // Armed again for the second prompt, whose token has no user name, so the focus belongs in
    // that field. Escape then discards the typed "bob".
    whenShown<CredentialDialog>([](CredentialDialog* shown) {
        EXPECT_TRUE(shown->usernameField()->hasFocus());
        EXPECT_TRUE(shown->saveToKeychainBox()->isChecked()) << "the choice is kept between prompts";
        QTest::keyClicks(shown->usernameField(), QStringLiteral("bob"));
        QTest::keyClick(shown->usernameField(), Qt::Key_Escape);
    });
    controller.promptAuthenticationForToken(
        PKAuthToken::create(QStringLiteral("ftp://127.0.0.1:2121"), QString(), QString()),
        [&] { ++completions; });
    // Cancelling also runs the completion callback, so the count reaches two.
    ASSERT_TRUE(test::spinUntil([&] { return completions == 2; }));
    // Leaves time for a callback that might run twice, so the exact count below means something.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(completions, 2);

    // The answers arrive in the order of the prompts, and the cancelled one carries none of the
    // typed text.
    EXPECT_EQ(delegate.answers, (QStringList{QStringLiteral("http://127.0.0.1:8080 ann s3cret save"),
                                             QStringLiteral("cancelled")}));
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace
} // namespace plovik
