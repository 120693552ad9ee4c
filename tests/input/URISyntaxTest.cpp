#include "input/URISyntax.h"

#include <QString>
#include <gtest/gtest.h>

using namespace plovik;

TEST(URISyntax, AcceptsTheGenericSyntax) {
    for (const char* text : {
             "http://host",
             "http://host/",
             "http://host:/f",
             "http://host:8080/a/b;c=d?x=1&y=%20#frag",
             "ftp://user:pa%3Ass@host/f",
             "sftp://user@192.168.0.1:22/~/f",
             "http://[::1]/f",
             "http://[2001:db8::7]:80/",
             "http://[::ffff:192.0.2.1]/",
             "http://[1:2:3:4:5:6:7:8]/",
             "http://[1:2:3:4:5:6:7::]/",
             "http://[v7.fe80::a+en1]/",
             "http://!$&'()*+,;=host/",
             "http:///f",
             "http://host?x=1",
             "http://host#f?g/h",
             "mailto:someone@example.org",
             "urn:isbn:0451450523",
             "a+b-c.d:",
         })
        EXPECT_TRUE(URISyntax::isValidURI(QString::fromLatin1(text))) << text;
}

TEST(URISyntax, RefusesWhatTheSyntaxDoesNot) {
    for (const char* text : {
             "",
             "host/f",
             "://host",
             "1http://host",
             "ht tp://host",
             "http://ho st/",
             "http://host/a b",
             "http://host/a?b c",
             "http://host/a#b#c",
             "http://host/%zz",
             "http://host/%4",
             "http://us er@host/",
             "http://a@b@c/",
             "http://host:8o/",
             "http://[::1/",
             "http://[::1]x/",
             "http://[1:2:3:4:5:6:7:8:9]/",
             "http://[1::2::3]/",
             "http://[1:::2]/",
             "http://[12345::]/",
             "http://[::1.2.3.256]/",
             "http://[::01.2.3.4]/",
             "http://[v.x]/",
             "http://host/\r",
             "http://host/\"",
             "http://host/<a>",
             "http://host/{}",
             "http://host/a\\b",
         })
        EXPECT_FALSE(URISyntax::isValidURI(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(URISyntax::isValidURI(QStringLiteral("http://h\u00f6st/")));
    EXPECT_FALSE(URISyntax::isValidURI(QStringLiteral("http://host/\u00fc")));
}

TEST(URISyntax, IPv4AddressesHaveFourOctetsWithoutLeadingZeros) {
    EXPECT_TRUE(URISyntax::isValidIPv4Address(u"0.0.0.0"));
    EXPECT_TRUE(URISyntax::isValidIPv4Address(u"255.255.255.255"));
    EXPECT_FALSE(URISyntax::isValidIPv4Address(u"256.0.0.1"));
    EXPECT_FALSE(URISyntax::isValidIPv4Address(u"1.2.3"));
    EXPECT_FALSE(URISyntax::isValidIPv4Address(u"1.2.3.4.5"));
    EXPECT_FALSE(URISyntax::isValidIPv4Address(u"01.2.3.4"));
    EXPECT_FALSE(URISyntax::isValidIPv4Address(u"1..3.4"));
}
