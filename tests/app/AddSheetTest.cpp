/*
 * Drives the add sheet through a real window: text is typed, pasted or handed to the window's
 * controller, the sheet is closed in some way, and the download list shows what came of it.
 * Settings that a test changes are written before open(), so that the window starts with them.
 * settle() follows the steps whose effects arrive through the event loop, and the checks come
 * after it.
 */
#include "app/addsheet/AddSheet.h"

#include "app/addsheet/AddSheetLineColorer.h"
#include "app/addsheet/URLExtractingTextView.h"
#include "app/notices/HintLineLabel.h"
#include "app/queue/DownloadListModel.h"
#include "engine/CURLRemoteFile.h"
#include "shell/PKNotice.h"
#include "tests/app/Screenshot.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace plovik {
namespace {

// A notice always worth showing, so that the hint line starts with something other than the hint.
class AlwaysShownNotice : public PKNotice {
public:
    bool canDisplay() const override { return true; }
    std::optional<NoticeText> displayText() const override {
        NoticeText text;
        text.append(QStringLiteral("Try the "))
            .appendLink(QStringLiteral("tray"), QUrl(QStringLiteral("https://127.0.0.1/tray")));
        return text;
    }
    QString name() const override { return QStringLiteral("AlwaysShownNotice"); }
};

class AddSheetTest : public test::WindowFixture {
protected:
    // libcurl's global set-up on the main thread, as the program does at launch, before the
    // readying of the added downloads makes a handle on a worker thread.
    static void SetUpTestSuite() { CurlEasy::globalInit(); }

    // Returns the first sheet found among the window's children, which can be a closed one still
    // waiting for its deletion; visibleSheet() tells them apart.
    AddSheet* openSheet() {
        window->controller().showAddSheet();
        settle();
        return window->findChild<AddSheet*>();
    }
    // The sheets that are still open (a closed one waits for its deletion).
    AddSheet* visibleSheet() const {
        for (AddSheet* sheet : window->findChildren<AddSheet*>()) {
            if (sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }
    static QColor lineColor(AddSheet* sheet, int line) {
        // Reads the formats laid over the block's layout, not the character formats stored in the
        // document. A line without any gives an invalid colour, which equals neither of the two
        // expected ones.
        const QTextBlock block = sheet->textView()->document()->findBlockByNumber(line);
        const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
        return formats.isEmpty() ? QColor() : formats.front().format.foreground().color();
    }
    // The partition counts of the listed downloads, in list order.
    std::vector<quint64> partitions() const {
        std::vector<quint64> counts;
        // The cast is unchecked: it relies on every file in the list being a CURLRemoteFile.
        for (const RemoteFilePtr& file : list.content())
            counts.push_back(std::static_pointer_cast<CURLRemoteFile>(file)->requestedPartitions());
        return counts;
    }
};

TEST_F(AddSheetTest, TypedLinesAreColouredAndAnUnsupportedLineBringsTheHint) {
    // Registered before the window opens, so that the notice is eligible when the sheet picks its
    // first hint line.
    PKNotice::registerNoticeClass<AlwaysShownNotice>();
    open();
    AddSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const QString notice = sheet->hintLine()->text();
    EXPECT_NE(notice, AddSheet::standardHint()) << "an eligible notice is shown first";
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // Pasted whole: typed letter by letter, "h" alone would already be an unsupported line.
    sheet->textView()->insertPlainText(QStringLiteral("http://127.0.0.1/a.iso"));
    QTest::keyClick(sheet->textView(), Qt::Key_Return);
    QTest::keyClick(sheet->textView(), Qt::Key_Return);
    EXPECT_EQ(sheet->hintLine()->text(), notice) << "an empty line changes nothing";
    QTest::keyClicks(sheet->textView(), QStringLiteral("mirror"));
    EXPECT_EQ(lineColor(sheet, 0), AddSheetLineColorer::supportedColor());
    EXPECT_EQ(lineColor(sheet, 2), AddSheetLineColorer::unsupportedColor());
    EXPECT_EQ(sheet->hintLine()->text(), AddSheet::standardHint());
    // One supported line is enough to enable the button, even with an unsupported one beside it.
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    // These lines only fill the sheet for the screenshot; no check depends on them.
    sheet->textView()->appendAtEnd(
        QStringLiteral("\nsftp://127.0.0.1/~/backup.tar\nwww.example.org/file.zip"));
    test::saveScreenshot(*sheet, QStringLiteral("add-sheet"));

    // The notice does not come back once replaced, even when the bad line goes.
    sheet->textView()->setPlainText(QStringLiteral("ftp://127.0.0.1/b"));
    EXPECT_EQ(lineColor(sheet, 0), AddSheetLineColorer::supportedColor());
    EXPECT_EQ(sheet->hintLine()->text(), AddSheet::standardHint());
}

// Looks at the box from two sides: first what its validator lets a user type, then which partition
// count each text gives a download once the validator is out of the way.
TEST_F(AddSheetTest, ConnectionBoxInputs) {
    struct Case {
        QString typed;
        bool accepted;
    };
    open();
    AddSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const QValidator* validator = sheet->connectionBox()->validator();
    for (const Case& c : {Case{"", true}, Case{"05", true}, Case{"250", true}, Case{"0", false},
                          Case{"-1", false}, Case{"4a", false}, Case{" 3", false}}) {
        // validate() takes its text by non-const reference and may change it, so it gets a copy.
        QString input = c.typed;
        int position = 0;
        // Only Acceptable counts as accepted; an Intermediate result is treated like a refusal.
        EXPECT_EQ(validator->validate(input, position) == QValidator::Acceptable, c.accepted)
            << c.typed.toStdString();
    }
    sheet->reject();

    // What reaches the downloads: the box's integer value, anything below 1 counting as 1.
    struct Outcome {
        QString box;
        quint64 partitions;
    };
    // Numbers the files, giving each download an address of its own, and doubles as the expected
    // list length: after the third round n is 3 and the list holds file0 to file2.
    int n = 0;
    for (const Outcome& c :
         {Outcome{"", 1}, Outcome{"0", 1}, Outcome{"-4", 1}, Outcome{"05", 5}, Outcome{"250", 250}}) {
        window->controller().showAddSheet();
        settle();
        // Sheets from earlier rounds may still be children of the window, so the visible one is
        // asked for.
        AddSheet* next = visibleSheet();
        ASSERT_NE(next, nullptr);
        next->textView()->setPlainText(QStringLiteral("http://127.0.0.1/file%1").arg(n++));
        // Set as typed would be refused for some: the box's text may also come from the settings.
        next->connectionBox()->lineEdit()->setValidator(nullptr);
        next->connectionBox()->setEditText(c.box);
        QTest::mouseClick(next->addButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(list.count(), n);
        // The newest download is the last in the list, so back() belongs to this round: "05" gives
        // 5 and "-4" gives 1.
        EXPECT_EQ(partitions().back(), c.partitions) << c.box.toStdString();
    }
}

// Runs the same text through cancel, Escape and close, none of which may add anything, and then
// through the add button.
TEST_F(AddSheetTest, AddGivesTheSupportedLinesAndEveryOtherEndingAddsNothing) {
    defaults.setObject(SettingsKey::defaultThreading(), 3);
    open();
    // Four lines, of which two are supported addresses, one is plain words and one is empty, so
    // adding gives two downloads.
    const QString text = QStringLiteral("http://127.0.0.1/one\nnot an address\n\nsftp://127.0.0.1/two");
    for (const auto& end : std::vector<std::function<void(AddSheet*)>>{
             [](AddSheet* s) { QTest::mouseClick(s->cancelButton(), Qt::LeftButton); },
             [](AddSheet* s) { QTest::keyClick(s, Qt::Key_Escape); }, [](AddSheet* s) { s->close(); }}) {
        AddSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->textView()->setPlainText(text);
        end(sheet);
        settle();
        // The list has to be empty after each ending, so an addition by any one of them shows up
        // in its own round.
        EXPECT_EQ(list.count(), 0);
        EXPECT_FALSE(window->controller().hasAddSheet());
        EXPECT_EQ(visibleSheet(), nullptr);
    }
    AddSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet starts out with the configured connection count, and both downloads below get it.
    EXPECT_EQ(sheet->connectionBox()->currentText(), QStringLiteral("3"));
    EXPECT_EQ(sheet->folderField()->text(), dir.path() + QLatin1Char('/'));
    sheet->textView()->setPlainText(text);
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.content()[0]->URL(), QUrl(QStringLiteral("http://127.0.0.1/one")));
    EXPECT_EQ(list.content()[1]->URL(), QUrl(QStringLiteral("sftp://127.0.0.1/two")));
    EXPECT_EQ(partitions(), (std::vector<quint64>{3, 3}));
    EXPECT_FALSE(window->controller().hasAddSheet());
}

// Covers both cases of text arriving from outside: with no sheet open, one is opened for it; with
// a sheet open, the text joins what is there.
TEST_F(AddSheetTest, TextAddedWhileTheSheetIsOpenArrivesAtTheEndInView) {
    open();
    window->controller().addDownloadFromString(QStringLiteral("http://127.0.0.1/first"));
    settle();
    AddSheet* sheet = visibleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->textView()->toPlainText(), QStringLiteral("\nhttp://127.0.0.1/first"));
    EXPECT_EQ(lineColor(sheet, 1), AddSheetLineColorer::supportedColor());
    EXPECT_TRUE(sheet->addButton()->isEnabled());

    QStringList many;
    // Sixty lines are meant to overflow the view; the check that the scroll maximum is above 0
    // confirms it, as otherwise value and maximum would both be 0 and prove nothing.
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("http://127.0.0.1/more%1").arg(i);
    // With the cursor at the start, text inserted at the cursor would land before the first
    // address, so the check on the ending tells the two apart.
    sheet->textView()->moveCursor(QTextCursor::Start);
    window->controller().addDownloadFromString(many.join(QLatin1Char('\n')));
    settle();
    EXPECT_EQ(window->findChildren<AddSheet*>().size(), 1) << "no second sheet";
    EXPECT_TRUE(
        sheet->textView()->toPlainText().endsWith(QStringLiteral("/first\n") + many.join(QLatin1Char('\n'))));
    const QScrollBar* scroll = sheet->textView()->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    settle();
    // The first address and the sixty later ones.
    EXPECT_EQ(list.count(), 61);
}

// Pastes twice with the cursor at the start: HTML holding a link goes to the end as its address,
// plain text goes in at the cursor.
TEST_F(AddSheetTest, PastedHtmlBecomesItsAddressesAtTheEnd) {
    open();
    AddSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->textView()->setPlainText(QStringLiteral("http://127.0.0.1/typed"));
    sheet->textView()->moveCursor(QTextCursor::Start);
    auto* mime = new QMimeData; // the clipboard takes it
    // The link's text "x" and the plain text alternative differ from its address, so the result
    // shows which was used. The escaped ampersand has to come out as a plain one.
    mime->setHtml(QStringLiteral("<p><a href=\"http://127.0.0.1/x?a=1&amp;b=2\">x</a></p>"));
    mime->setText(QStringLiteral("x"));
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    sheet->textView()->paste();
    EXPECT_EQ(sheet->textView()->toPlainText(),
              QStringLiteral("http://127.0.0.1/typed\nhttp://127.0.0.1/x?a=1&b=2"));
    EXPECT_EQ(lineColor(sheet, 1), AddSheetLineColorer::supportedColor());

    // Without an address the text goes in as typed text would, at the cursor.
    auto* plain = new QMimeData;
    plain->setText(QStringLiteral("hello "));
    QApplication::clipboard()->setMimeData(plain, QClipboard::Clipboard);
    sheet->textView()->moveCursor(QTextCursor::Start);
    sheet->textView()->paste();
    EXPECT_TRUE(sheet->textView()->toPlainText().startsWith(QStringLiteral("hello http://127.0.0.1/typed")));
    sheet->reject();
}

// Picks a folder through the real file dialog, adds a download, and then checks that the setting
// and the next sheet still have the old folder.
TEST_F(AddSheetTest, AFolderChosenInTheSheetHoldsForThisSheetOnly) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("chosen")));
    const QString chosen = dir.file(QStringLiteral("chosen"));
    open();
    AddSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->folderField(), Qt::LeftButton);
    QFileDialog* panel = nullptr;
    // The dialog appears as a top-level widget of its own, so the test polls the application's
    // widgets until a visible one turns up.
    ASSERT_TRUE(test::spinUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                panel = found;
        }
        return panel != nullptr;
    }));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    panel->setDirectory(dir.path());
    panel->selectFile(chosen);
    // QFileDialog's own accept() is protected; through the public QDialog one the virtual call
    // still reaches it.
    static_cast<QDialog*>(panel)->accept();
    // The field changes some time after the dialog is accepted, so this waits for the new path
    // before going on.
    ASSERT_TRUE(test::spinUntil([&] { return sheet->folderField()->text().startsWith(chosen); }))
        << sheet->folderField()->text().toStdString();
    sheet->textView()->setPlainText(QStringLiteral("http://127.0.0.1/into-chosen"));
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(list.count(), 1);
    // The slash after the folder's name keeps a sibling folder whose name merely begins with the
    // same letters from passing.
    EXPECT_TRUE(list.content().front()->finalFilePath().toLocalFile().startsWith(chosen + QLatin1Char('/')));
    EXPECT_EQ(defaults.string(SettingsKey::defaultDirectory()), dir.path());
    AddSheet* next = openSheet();
    ASSERT_NE(next, nullptr);
    // The sheet used above may still be among the window's children, so the field is read from the
    // visible one.
    EXPECT_EQ(visibleSheet()->folderField()->text(), dir.path() + QLatin1Char('/'));
    visibleSheet()->reject();
}

// With the setting on, the text goes straight to the list: the line "word" is dropped and both
// addresses get the configured six partitions.
TEST_F(AddSheetTest, SkippingTheSheetAddsAtOnceWithTheSettings) {
    defaults.setObject(SettingsKey::skipAddSheetForNewDownloads(), true);
    defaults.setObject(SettingsKey::defaultThreading(), 6);
    open();
    window->controller().addDownloadFromString(
        QStringLiteral("http://127.0.0.1/a\nword\nhttp://127.0.0.1/b"));
    settle();
    // Not even a hidden or closed sheet may exist, so this looks for any child and not just a
    // visible one.
    EXPECT_EQ(window->findChild<AddSheet*>(), nullptr);
    EXPECT_EQ(partitions(), (std::vector<quint64>{6, 6}));
}

} // namespace
} // namespace plovik
