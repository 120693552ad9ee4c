#include "common/Log.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace plovik
