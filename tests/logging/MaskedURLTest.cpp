#include "common/Log.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace plovik {
namespace {

TEST(MaskedURLTest, ReplacesThePasswordOnly) {
    const struct {
        const char* url;
        const char* masked;
    } cases[] = {
        {"http://user:secret@example.com/file.zip", "http://user:****@example.com/file.zip"},
        {"https://anna:s3cr%40t@example.com:8443/a?b=c#d", "https://anna:****@example.com:8443/a?b=c#d"},
        {"ftp://anna:p4ss@ftp.example.org:2121/pub/a.iso", "ftp://anna:****@ftp.example.org:2121/pub/a.iso"},
        {"sftp://root:hunter2@10.0.0.1/home/root/x.tar", "sftp://root:****@10.0.0.1/home/root/x.tar"},
        {"http://user@example.com/file", "http://user@example.com/file"},
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
    };
    for (const auto& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(log::maskedURL(url), QString::fromUtf8(c.masked)) << c.url;
        EXPECT_EQ(log::maskedURLString(QString::fromUtf8(c.url)), QString::fromUtf8(c.masked)) << c.url;
        EXPECT_EQ(fmt::format("get {}", url), std::string("get ") + c.masked) << c.url;
    }
}

TEST(MaskedURLTest, LeavesTextThatIsNotAURLUnchanged) {
    for (const char* text : {"", "not a url at all", "user:pass@", "::::", "Disk full (errno 28)"})
        EXPECT_EQ(log::maskedURLString(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;
}

TEST(MaskedURLTest, MasksEveryAddressInAText) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"ftp://ann:pw@host/a.iso", "ftp://ann:****@host/a.iso"},
        {"sftp://root:hunter2@10.0.0.1", "sftp://root:****@10.0.0.1"},
        {"https://anna:s3cr%40t@example.com:8443/a", "https://anna:****@example.com:8443/a"},
        {"public.utf8-plain-text: ftp://ann:one@a.example/x\nhttp://bob:two@b.example/y",
         "public.utf8-plain-text: ftp://ann:****@a.example/x\nhttp://bob:****@b.example/y"},
        {"<a href=\"http://ann:pw@h/f\">f</a> <a href='ftp://b:q@h/g'>",
         "<a href=\"http://ann:****@h/f\">f</a> <a href='ftp://b:****@h/g'>"},
        {"a password with @ and : in it: ftp://ann:p@ss:w@host/f",
         "a password with @ and : in it: ftp://ann:****@host/f"},
        {"a password with a space: ftp://ann:my secret@host/f",
         "a password with a space: ftp://ann:****@host/f"},
        {"any scheme: smb://u:p@share/x", "any scheme: smb://u:****@share/x"},
        {"CURL http://127.0.0.1:8080/a (0-99): Issue another request to this URL: 'http://u:p@127.0.0.1/b'",
         "CURL http://127.0.0.1:8080/a (0-99): Issue another request to this URL: "
         "'http://u:****@127.0.0.1/b'"},
        // Left as they are: no password, only a port, no address at all.
        {"ftp://ann@host/a", "ftp://ann@host/a"},
        {"ftp://ann:@host/a", "ftp://ann:@host/a"},
        {"http://127.0.0.1:8080/users/@me", "http://127.0.0.1:8080/users/@me"},
        {"user:pass@host/file", "user:pass@host/file"},
        {"Disk full (errno 28)", "Disk full (errno 28)"},
        {"", ""},
        {"://", "://"},
        {"x://@", "x://@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log::maskedText(c.text), c.masked) << c.text;
}

std::mutex sinkMutex;
std::vector<std::string> delivered;

void keepMessage(log::Level, const char*, const char*, int, std::string&& text) {
    std::lock_guard lock(sinkMutex);
    delivered.push_back(std::move(text));
}

// What reaches a sink is masked, whatever the argument held: a pasteboard's text, a library's
// message, a URL.
TEST(MaskedURLTest, NoLoggedMessageCarriesAPassword) {
    log::installSink(&keepMessage);
    PKLogDebug("{}: {}", QStringLiteral("public.utf8-plain-text"),
               QStringLiteral("ftp://ann:secret@host/a.iso"));
    PKLogVerbose("CURL {}", std::string("Issue another request to this URL: 'http://bob:secret@host/b'"));
    PKLogInfo("Readying {}", QUrl(QStringLiteral("sftp://carl:secret@host/c")));
    log::installSink(log::defaultSink());

    std::lock_guard lock(sinkMutex);
    ASSERT_EQ(delivered.size(), 3u);
    for (const std::string& message : delivered) {
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_NE(message.find(":****@host/"), std::string::npos) << message;
    }
}

} // namespace
} // namespace plovik
