/*
 * Pins the rules by which the add sheet takes in what a user typed: which texts pass as numbers,
 * how text becomes a connection count or a list of addresses, and how a sheet answers its
 * delegate. The formatter and the model's static helpers are called directly. The last test drives
 * whole sheets, with settings kept in a temporary folder and a delegate that records the answers.
 */
#include "input/StringNumberFormatter.h"
#include "platform/ApplicationDefaults.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/support/TempDir.h"
#include "window/AddSheetDelegate.h"
#include "window/AddSheetModel.h"

#include <gtest/gtest.h>

namespace plovik {
namespace {

// Of the digit strings here only the exact text "0" is refused; "05" and "00" pass, and so does
// the empty text. Both checks must give the same answer, so each case is put to both.
TEST(StringNumberFormatter, AcceptsOnlyDigitsAndNeverASingleZero) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},   {"05", true},  {"10", true},  {"250", true}, {"0", false},
        {"00", true}, {"-1", false}, {"1a", false}, {" 1", false}, {"1.5", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(StringNumberFormatter::isStringValidNumber(QString::fromLatin1(text)), valid) << text;
        EXPECT_EQ(StringNumberFormatter::isPartialStringValid(QString::fromLatin1(text)), valid) << text;
    }
}

TEST(StringNumberFormatter, ConvertsBothWays) {
    // Conversion is more lenient than the validity check: it skips leading blanks, takes a sign
    // and stops at the first character that is no digit. Text without a number gives 0, and one
    // too large is held at the greatest qint64 instead of wrapping around.
    EXPECT_EQ(StringNumberFormatter::objectValueForString(QStringLiteral("  -42x")), -42);
    EXPECT_EQ(StringNumberFormatter::objectValueForString(QStringLiteral("+7")), 7);
    EXPECT_EQ(StringNumberFormatter::objectValueForString(QStringLiteral("abc")), 0);
    EXPECT_EQ(StringNumberFormatter::objectValueForString(QStringLiteral("99999999999999999999999")),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(StringNumberFormatter::stringForObjectValue(QVariant(12)), "12");
    EXPECT_EQ(StringNumberFormatter::stringForObjectValue(QVariant(QStringLiteral("x"))), "x");
}

// Zero, negative, empty and non-numeric text all end up as 1, so a download is not left without a
// connection.
TEST(AddSheetModel, ConnectionCountIsAtLeastOne) {
    EXPECT_EQ(AddSheetModel::connectionCount(QStringLiteral("0")), 1);
    EXPECT_EQ(AddSheetModel::connectionCount(QStringLiteral("-3")), 1);
    EXPECT_EQ(AddSheetModel::connectionCount(QString()), 1);
    EXPECT_EQ(AddSheetModel::connectionCount(QStringLiteral("many")), 1);
    EXPECT_EQ(AddSheetModel::connectionCount(QStringLiteral("250")), 250);
}

TEST(AddSheetModel, ValidURLsKeepOrderAndDuplicatesAndDropTheRest) {
    // Eight lines, of which two are blank, one is no address and one has the scheme mailto, which
    // leaves four. The repeated http address is kept in its second place.
    const QString text = QStringLiteral("\nhttp://a.example/1.iso\nnot a url\nftp://b.example/2\n\n"
                                        "http://a.example/1.iso\nmailto:x@y\nsftp://c.example/~/3");
    const QList<QUrl> urls = AddSheetModel::validURLs(text);
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls[0], QUrl(QStringLiteral("http://a.example/1.iso")));
    EXPECT_EQ(urls[1], QUrl(QStringLiteral("ftp://b.example/2")));
    EXPECT_EQ(urls[2], urls[0]);
    EXPECT_EQ(urls[3].scheme(), "sftp");
}

// Counts the answers and keeps the values of the latest finish, so that a test can tell one answer
// from two and a finish from a cancel.
class RecordingSheetDelegate : public AddSheetDelegate {
public:
    void addSheetFinished(AddSheetModel&, const QUrl& folder, int count, const QList<QUrl>& list) override {
        ++finished;
        directory = folder;
        connections = count;
        urls = list;
    }
    void addSheetCancelled(AddSheetModel&) override { ++cancelled; }
    int finished = 0;
    int cancelled = 0;
    QUrl directory;
    int connections = 0;
    QList<QUrl> urls;
};

TEST(AddSheetModel, SkippingTheSheetAnswersAtOnceWithTheSettings) {
    test::TempDir dir;
    UserDefaults defaults(dir.file(QStringLiteral("settings.conf")));
    ApplicationDefaults::registerIn(defaults);
    defaults.setObject(SettingsKey::defaultDirectory(), dir.path());
    defaults.setObject(SettingsKey::defaultThreading(), 4);
    RecordingSheetDelegate delegate;

    // No event loop is turned between show() and the checks, so the delegate must have been called
    // within show() itself.
    AddSheetModel sheet(defaults, &delegate);
    sheet.show(QStringLiteral("http://a.example/1.iso"), true);
    EXPECT_FALSE(sheet.isShown());
    // Text is added after a newline even when the sheet was empty; the blank first line does no
    // harm, since blank lines are dropped when the addresses are read.
    EXPECT_EQ(sheet.text(), "\nhttp://a.example/1.iso");
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.connections, 4);
    // The setting holds the folder without a trailing slash, while the delegate gets it with one.
    EXPECT_EQ(delegate.directory.toLocalFile(), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(delegate.urls, QList<QUrl>{QUrl(QStringLiteral("http://a.example/1.iso"))});

    // This sheet shares the first one's delegate, so finished still being 1 at the end shows that
    // cancelling did not finish as well.
    AddSheetModel shown(defaults, &delegate);
    shown.show(QStringLiteral("http://a.example/2"), false);
    EXPECT_TRUE(shown.isShown());
    shown.addDownloadsByString(QStringLiteral("http://a.example/3"));
    shown.cancel();
    EXPECT_EQ(delegate.cancelled, 1);
    EXPECT_EQ(delegate.finished, 1);
}

} // namespace
} // namespace plovik
