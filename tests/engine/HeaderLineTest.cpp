/*
 * Runs HeaderLine::parse over a table of raw lines and compares the name and value, or the lack of
 * a result, with what is expected.
 */
#include "engine/HeaderLine.h"

#include <gtest/gtest.h>
#include <optional>

namespace plovik {
namespace {

TEST(HeaderLine, SplitsAtTheFirstColonAndTrimsOnlyTheEnds) {
    struct Case {
        QByteArray raw;
        std::optional<std::pair<QString, QString>> parsed;
    };
    // Names are expected in lower case while values keep theirs, and a value may hold further
    // colons, as the port in Location does. An empty value is still a header but an empty name is
    // not. The 503 line is refused although it has a colon, because it is a status line.
    const Case cases[] = {
        {"Content-Type: text/html; charset=UTF-8\r\n", {{"content-type", "text/html; charset=UTF-8"}}},
        {"Location: https://example.org:8443/a/b?c=d\r\n",
         {{"location", "https://example.org:8443/a/b?c=d"}}},
        {"Date: Sat, 19 Dec 2026 00:51:28 GMT\r\n", {{"date", "Sat, 19 Dec 2026 00:51:28 GMT"}}},
        {"Link: <https://example.org/b>; rel=\"next\"\r\n",
         {{"link", "<https://example.org/b>; rel=\"next\""}}},
        {"X-Empty:\r\n", {{"x-empty", ""}}},
        {"ETag:\t \"a b\"  \r\n", {{"etag", "\"a b\""}}},
        {"HTTP/1.1 200 OK\r\n", std::nullopt},
        {"HTTP/1.1 503 Busy: later\r\n", std::nullopt},
        {"\r\n", std::nullopt},
        {": no name\r\n", std::nullopt},
        {"Bad\xff: byte\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<HeaderLine> line = HeaderLine::parse(c.raw);
        // Stops the test on a mismatch, so the expected pair is not dereferenced below when there
        // is none.
        ASSERT_EQ(line.has_value(), c.parsed.has_value()) << c.raw.toStdString();
        if (line) {
            EXPECT_EQ(line->name, c.parsed->first) << c.raw.toStdString();
            EXPECT_EQ(line->value, c.parsed->second) << c.raw.toStdString();
        }
    }
}

} // namespace
} // namespace plovik
