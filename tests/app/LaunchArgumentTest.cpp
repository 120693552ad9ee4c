/*
 * Checks how a list of command-line arguments becomes typed launch requests: text to add, a URL
 * event or a file to open. One table pairs argument lists with the exact results expected, in
 * order, and a temporary folder holds real directories for the names that must be looked up on
 * disk.
 */
#include "app/startup/LaunchArgument.h"

#include "tests/support/TempDir.h"

#include <QDir>
#include <gmock/gmock.h>

namespace plovik {

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LaunchArgument, outside the anonymous one. A failed row then shows the kind as a number, a colon
// and the value.
void PrintTo(const LaunchArgument& argument, std::ostream* out);
void PrintTo(const LaunchArgument& argument, std::ostream* out) {
    *out << static_cast<int>(argument.kind) << ":" << argument.value.toStdString();
}

namespace {

using Kind = LaunchArgument::Kind;

TEST(LaunchArgumentTest, EachArgumentGoesToItsEntryPoint) {
    test::TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("movie.iso.pkdownload")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("plain-folder")));
    // Expected without a trailing slash, so the row that appends "/" also checks that the path is
    // normalised.
    const QString bundle = dir.file(QStringLiteral("movie.iso.pkdownload"));
    struct Row {
        QStringList arguments;
        std::vector<LaunchArgument> parsed;
    };
    // Schemes match in either case: HTTP stays text to add and SFTP stays a URL event. An --add
    // with nothing after it gives an empty result, and the empty string in the last row is
    // dropped, so three arguments give two entries.
    const Row rows[] = {
        {{QStringLiteral("https://host/a.iso")}, {{Kind::AddText, QStringLiteral("https://host/a.iso")}}},
        {{QStringLiteral("HTTP://host/a")}, {{Kind::AddText, QStringLiteral("HTTP://host/a")}}},
        {{QStringLiteral("ftp://host/a")}, {{Kind::AddText, QStringLiteral("ftp://host/a")}}},
        {{QStringLiteral("plovik://add/%7B%7D")}, {{Kind::URLEvent, QStringLiteral("plovik://add/%7B%7D")}}},
        {{QStringLiteral("sftp://host/a")}, {{Kind::URLEvent, QStringLiteral("sftp://host/a")}}},
        {{QStringLiteral("SFTP://x")}, {{Kind::URLEvent, QStringLiteral("SFTP://x")}}},
        {{QStringLiteral("gopher://x")}, {{Kind::URLEvent, QStringLiteral("gopher://x")}}},
        {{QStringLiteral("--add"), QStringLiteral("see https://host/a and ftp://host/b")},
         {{Kind::AddText, QStringLiteral("see https://host/a and ftp://host/b")}}},
        {{QStringLiteral("--add")}, {}},
        // Relative to the folder the command ran in.
        {{QStringLiteral("movie.iso.pkdownload")}, {{Kind::OpenFile, bundle}}},
        {{bundle + QStringLiteral("/")}, {{Kind::OpenFile, bundle}}},
        // Not a bundle: a folder of another name, or a bundle name that does not exist.
        {{QStringLiteral("plain-folder")}, {{Kind::AddText, QStringLiteral("plain-folder")}}},
        {{QStringLiteral("gone.pkdownload")}, {{Kind::AddText, QStringLiteral("gone.pkdownload")}}},
        {{QStringLiteral("example.org/file.zip"), QString(), QStringLiteral("gopher://x")},
         {{Kind::AddText, QStringLiteral("example.org/file.zip")},
          {Kind::URLEvent, QStringLiteral("gopher://x")}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LaunchArgument::parse(row.arguments, dir.path()), row.parsed)
            << row.arguments.join(' ').toStdString();
}

} // namespace
} // namespace plovik
