#include "input/RTFLinkReader.h"

#include "tests/input/Fixtures.h"

#include <gtest/gtest.h>

using namespace plovik;

TEST(RTFLinkReader, ReadsBothHyperlinksOfADocument) {
    const QStringList links = RTFLinkReader::hyperlinkTargets(test::inputFixture("two-links.rtf"));
    const QStringList expected{
        "https://downloads.example.net/4.2/tool-4.2-x86_64.tar.xz",
        QStringLiteral("https://mirror.example.org/get?file=t\u00e9l\u00e9.zip&mirror=eu"),
    };
    EXPECT_EQ(links, expected);
}

TEST(RTFLinkReader, ReadsFieldsAsWritersWriteThem) {
    struct Row {
        const char* rtf;
        QStringList links;
    };
    const Row rows[] = {
        // The shape office suites put on the clipboard.
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/a" }{\fldrslt {\ul a}}}})", {"https://h/a"}},
        {R"({\rtf1{\field{\*\fldinst {HYPERLINK "https://h/}{split" }}{\fldrslt x}}})", {"https://h/split"}},
        {R"({\rtf1{\field{\fldinst hyperlink https://h/unquoted \\o "tip"}{\fldrslt x}}})",
         {"https://h/unquoted"}},
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/p" \\l "part2"}{\fldrslt x}}})",
         {"https://h/p#part2"}},
        {R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "bookmark"}{\fldrslt x}}})", {}},
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/\{x\}\\y"}{\fldrslt x}}})", {"https://h/{x}\\y"}},
        {R"({\rtf1\uc2{\field{\*\fldinst HYPERLINK "https://h/\u8364??.zip"}{\fldrslt x}}})",
         {QStringLiteral("https://h/\u20ac.zip")}},
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/\u-3913?x"}{\fldrslt x}}})",
         {QStringLiteral("https://h/\uf0b7x")}},
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/b{\*\comment " ignored}in"}{\fldrslt x}}})",
         {"https://h/bin"}},
        {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"https://h/\\bin3 {}\\b\"}{\\fldrslt x}}}",
         {"https://h/b"}},
        // Fields inside a field's shown text are read too.
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/outer"}{\fldrslt {\field{\*\fldinst HYPERLINK "https://h/inner"}{\fldrslt i}}}}})",
         {"https://h/outer", "https://h/inner"}},
        // Other fields and link-like text outside fields give nothing.
        {R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 1}} HYPERLINK "https://h/text"})", {}},
        // A document cut short still yields the instruction read so far.
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "https://h/cut")", {"https://h/cut"}},
        // Not RTF.
        {R"(HYPERLINK "https://h/a")", {}},
        {R"({\field{\*\fldinst HYPERLINK "https://h/a"}})", {}},
        {"", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RTFLinkReader::hyperlinkTargets(QByteArray(row.rtf)), row.links) << row.rtf;
}

TEST(RTFLinkReader, HostileDocumentsEndWithoutHarm) {
    QByteArray deep("{\\rtf1");
    deep += QByteArray(500000, '{') + "\\*\\fldinst HYPERLINK \"https://h/deep\"" + QByteArray(500000, '}');
    EXPECT_EQ(RTFLinkReader::hyperlinkTargets(deep), QStringList{"https://h/deep"});

    EXPECT_TRUE(RTFLinkReader::hyperlinkTargets("{\\rtf1\\bin99999999999 {\\field}").isEmpty());
    EXPECT_TRUE(RTFLinkReader::hyperlinkTargets("{\\rtf1\\u99999999999\\uc-5\\'").isEmpty());
    EXPECT_TRUE(RTFLinkReader::hyperlinkTargets("{\\rtf1}}}}{\\field{\\*\\fldinst HYPERLINK x}}").isEmpty());
}
