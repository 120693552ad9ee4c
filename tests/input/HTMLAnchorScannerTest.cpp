#include "input/HTMLAnchorScanner.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

struct Row {
    const char16_t* html;
    QStringList values;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << QString::fromUtf16(row.html).toStdString();
}

class AnchorTable : public testing::TestWithParam<Row> {};

// The expression the scanner stands in for, run by PCRE2 with every Unicode line break as a line
// break, for comparison on short texts.
QStringList regexCaptures(const QString& html) {
    static const QRegularExpression anchor(QStringLiteral("(*ANY)<a.*?href=\"(.+?)\".*?>"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList values;
    for (auto it = anchor.globalMatch(html); it.hasNext();)
        values.append(it.next().captured(1));
    return values;
}

} // namespace

TEST_P(AnchorTable, CapturesWhatTheExpressionCaptures) {
    const QString html = QString::fromUtf16(GetParam().html);
    EXPECT_EQ(HTMLAnchorScanner::hrefValues(html), GetParam().values);
    EXPECT_EQ(regexCaptures(html), GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorTable,
    testing::Values(Row{u"<a href=\"http://h/f\">f</a>", {"http://h/f"}},
                    Row{u"<A class=\"x\" HREF=\"http://h/f\" rel=\"n\">", {"http://h/f"}},
                    Row{u"<a href=\"a\"><a href=\"b\">", {"a", "b"}},
                    Row{u"<area shape=\"rect\" href=\"http://h/m\">", {"http://h/m"}},
                    Row{u"<abbr title=\"t\">x</abbr><p href=\"y\">", {"y"}},
                    // The value is lazily the text up to the next quote, at least one character.
                    Row{u"<a href=\"\"x\">", {"\"x"}}, Row{u"<a href=\"\">", {}},
                    Row{u"<a href=\"one\" data=\"two\">", {"one"}},
                    // An anchor split over lines, or without its ">" on the line, is not found.
                    Row{u"<a\nhref=\"http://h/f\">", {}}, Row{u"<a href=\"http://h/f\"\n>", {}},
                    Row{u"<a href=\"http://h/f\"\r>", {}}, Row{u"<a href=\"http://h/f\"\u2028>", {}},
                    Row{u"<a href='http://h/f'>", {}}, Row{u"<a href=http://h/f>", {}},
                    Row{u"<a href = \"http://h/f\">", {}},
                    // A start whose value finds no ">" after it ends the line's matches.
                    Row{u"<a href=\"x\" <a href=\"y\">", {"x"}},
                    Row{u"<a href=\"x y <a href=\"z\">", {"x y <a href="}},
                    Row{u"<a>\n<a href=\"x\">", {"x"}}, Row{u"", {}}));

TEST(HTMLAnchorScanner, AgreesWithTheExpressionOnRandomText) {
    // Texts made of the pieces the expression cares about, so that near-matches are frequent.
    const QStringList pieces{"<a", "<A", "href=\"", "HREF=\"", "\"", ">", " ",
                             "x",  "\n", "\r",      "<",       "a",  "="};
    QRandomGenerator random(20240517);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        const int length = random.bounded(1, 24);
        for (int i = 0; i < length; ++i)
            html += pieces[random.bounded(int(pieces.size()))];
        ASSERT_EQ(HTMLAnchorScanner::hrefValues(html), regexCaptures(html)) << html.toStdString();
    }
}

TEST(HTMLAnchorScanner, HostileLinesAreScannedOnce) {
    // A backtracking engine retries every "<a" start against every later quote, each time
    // looking for a ">" that never comes: cubic in the length of this line.
    QString html;
    for (int i = 0; i < 200000; ++i)
        html += QStringLiteral("<a href=\"x\" ");
    EXPECT_TRUE(HTMLAnchorScanner::hrefValues(html).isEmpty());

    html += QStringLiteral(">");
    EXPECT_EQ(HTMLAnchorScanner::hrefValues(html), QStringList{"x"});

    html.replace(u'"', u'>');
    EXPECT_TRUE(HTMLAnchorScanner::hrefValues(html).isEmpty());
}
