#include "input/HTMLEntities.h"

#include "tests/input/LogCapture.h"

#include <gtest/gtest.h>

using namespace plovik;
using HTMLEntities::stringByDecodingXMLEntities;

namespace {

struct Row {
    const char16_t* input;
    const char16_t* decoded;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << QString::fromUtf16(row.input).toStdString();
}

class EntityTable : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(EntityTable, Decodes) {
    test::LogCapture capture;
    EXPECT_EQ(stringByDecodingXMLEntities(QString::fromUtf16(GetParam().input)),
              QString::fromUtf16(GetParam().decoded));
    EXPECT_TRUE(capture.warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    WellFormedAndPlain, EntityTable,
    testing::Values(Row{u"a&amp;b", u"a&b"}, Row{u"&AMP;&Amp;", u"&&"},
                    Row{u"&apos;&quot;&lt;&gt;", u"'\"<>"}, Row{u"&#65;", u"A"}, Row{u"&#x41;", u"A"},
                    Row{u"&#X41;", u"A"}, Row{u"&#x4a;&#x4A;", u"JJ"}, Row{u"&#65&#66;C", u"ABC"},
                    Row{u"&#+65;", u"A"}, Row{u"&#0065;", u"A"},
                    // The number's low 16 bits name the character.
                    Row{u"&#65601;", u"A"}, Row{u"&#x10041;", u"A"}, Row{u"&#-65;", u"\xffbf"},
                    // Past 32 bits the scanner saturates.
                    Row{u"&#99999999999;", u"\xffff"}, Row{u"&#xFFFFFFFFFF41;", u"\xffff"},
                    // Named entities need their ";" and unknown names stay.
                    Row{u"&amp", u"&amp"}, Row{u"&nbsp;&copy;", u"&nbsp;&copy;"}, Row{u"&&amp;", u"&&"},
                    Row{u"a & b", u"a & b"}, Row{u"&", u"&"}, Row{u"&amp;amp;", u"&amp;"},
                    Row{u"x=1&amp;y=2&#38;z=3", u"x=1&y=2&z=3"}));

TEST(HTMLEntities, MalformedNumericEntityStaysAndIsLogged) {
    test::LogCapture capture;
    EXPECT_EQ(stringByDecodingXMLEntities(QStringLiteral("a&#xZZ;b")), "a&#xZZ;b");
    EXPECT_EQ(stringByDecodingXMLEntities(QStringLiteral("&#zap here")), "&#zap here");
    EXPECT_EQ(stringByDecodingXMLEntities(QStringLiteral("&#")), "&#");
    EXPECT_EQ(stringByDecodingXMLEntities(QStringLiteral("&#X;")), "&#X;");
    const std::vector<std::string> expected{
        "Expected numeric character entity but got &#xZZ;",
        "Expected numeric character entity but got &#zap;",
        "Expected numeric character entity but got &#;",
        "Expected numeric character entity but got &#X;",
    };
    EXPECT_EQ(capture.warnings(), expected);
}

TEST(HTMLEntities, TextWithoutAmpersandIsTheSameString) {
    const QString text = QString::fromLatin1("http://host/file.zip?a=1");
    const QString decoded = stringByDecodingXMLEntities(text);
    EXPECT_TRUE(decoded.isSharedWith(text));
    EXPECT_EQ(decoded.constData(), text.constData());
    EXPECT_FALSE(stringByDecodingXMLEntities(QStringLiteral("a&amp;b")).isSharedWith(text));
}
