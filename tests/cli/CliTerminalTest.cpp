// The live display on a real terminal: tmux gives plovik-cli a window of 80 by 15 and shows what
// is on its screen (capture-pane), while 40 downloads, one with a name of wide characters, run.

#include "cli/TerminalColumns.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

namespace plovik::test {
namespace {

// A tmux server of its own (its own socket) with one window running a command.
class TmuxWindow {
public:
    // The environment is copied and then changed, so the locale and terminal type set here reach
    // tmux and the command in its window but not the caller's copy. The session is detached, so
    // the test itself needs no terminal.
    TmuxWindow(const QProcessEnvironment& environment, const QString& command, int columns, int rows)
        : socket_("plovik-" + QUuid::createUuid().toString(QUuid::Id128).left(12)),
          environment_(environment) {
        environment_.insert("LC_ALL", "C.UTF-8");
        environment_.insert("TERM", "xterm-256color");
        tmux({"new-session", "-d", "-s", "run", "-x", QString::number(columns), "-y", QString::number(rows),
              command});
    }
    // Killing the server also ends the window's command, even one that is still sleeping. A copy
    // of this object would kill the same server a second time, hence no copying.
    ~TmuxWindow() { tmux({"kill-server"}); }
    TmuxWindow(const TmuxWindow&) = delete;
    TmuxWindow& operator=(const TmuxWindow&) = delete;

    // The rows of the visible screen.
    QStringList screen() const { return tmux({"capture-pane", "-p", "-t", "run"}).split('\n'); }
    // The rows that scrolled off the top.
    QStringList history() const {
        // The range runs from the start of the history to row -1, the last one above the visible
        // screen. Splitting an empty string would give one empty row, so no history is returned as
        // an empty list.
        const QString rows = tmux({"capture-pane", "-p", "-t", "run", "-S", "-", "-E", "-1"});
        return rows.isEmpty() ? QStringList() : rows.split('\n');
    }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-t", "run", "-x", QString::number(columns), "-y", QString::number(rows)});
    }

private:
    // A tmux that fails or hangs for ten seconds gives whatever it printed, often nothing. Callers
    // that poll the screen then simply see no match and try again.
    QString tmux(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start("tmux", QStringList{"-u", "-L", socket_} + arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString socket_;
    QProcessEnvironment environment_;
};

// Matches the whole row, for example "32 waiting" or "3 more running, 20 waiting, 9 finished";
// "more running" can stand only at the front.
bool isCountsLine(const QString& row) {
    static const QRegularExpression counts(
        "^\\d+ (more running|waiting|retrying|finished|failed)(, \\d+ (waiting|retrying|finished|failed))*$");
    return counts.match(row).hasMatch();
}

// Every row of a frame is a download's line or the counts line, each narrower than the window,
// each download once.
void expectCleanFrame(const QStringList& screen, int columns, const char* when) {
    // A row such as "file-01.bin [###-------] 30%  " matches: a name, a bar of ten characters,
    // then a percentage or "?" and two spaces. The name may carry padding before the bar, so it is
    // trimmed before names are compared.
    static const QRegularExpression downloadLine("^(\\S.*) \\[[#?-]{10}\\] +(\\d+|\\?)%  ");
    QStringList names;
    int counts = 0;
    for (const QString& row : screen) {
        if (row.trimmed().isEmpty())
            continue;
        // Width is measured in terminal columns, where a wide character takes two. In a window of
        // 80 a row may use 79 at most, since a full row could make the terminal wrap.
        EXPECT_LT(TerminalColumns::width(row), columns) << when << ": " << row.toStdString();
        const QRegularExpressionMatch match = downloadLine.match(row);
        if (match.hasMatch())
            names.append(match.captured(1).trimmed());
        else if (isCountsLine(row))
            ++counts;
        else
            ADD_FAILURE() << when << ": a row that is neither a line nor the counts: " << row.toStdString();
    }
    EXPECT_EQ(counts, 1) << when;
    // Rows left over from an earlier frame would show a name twice, making the set smaller than
    // the list.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << when << ": a stale copy";
}

TEST(CliTerminal, FortyDownloadsInAnEightyByFifteenTerminal) {
    CliRunner cli;
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString served = TestServers::value("FILES_DIR") + "/" + tag;
    ASSERT_TRUE(QDir().mkpath(served));
    // Fourteen wide characters take 28 columns and ".bin" four more, 32 in all, so the name
    // doesn't fit the 28 columns checked below and has to be cut.
    const QString wideName = QStringLiteral(
        "\u65e5\u672c\u8a9e\u306e\u3068\u3066\u3082\u9577\u3044\u30d5\u30a1\u30a4\u30eb\u540d.bin");
    QStringList names{wideName};
    for (int i = 1; i < 40; ++i)
        names.append(QStringLiteral("file-%1.bin").arg(i, 2, 10, QLatin1Char('0')));
    QByteArray list;
    for (const QString& name : names) {
        // The link's target is relative to the folder of the link, so it leads to 8MiB.bin in the
        // served folder above. Forty names thus need no forty copies.
        ASSERT_TRUE(QFile::link("../8MiB.bin", served + "/" + name));
        list += (TestServers::value("HTTP_BASE") + "/limited/" + tag + "/" +
                 QString::fromLatin1(QUrl::toPercentEncoding(name)) + "\n")
                    .toUtf8();
    }
    QFile listFile(cli.downloads() + "/list.txt");
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write(list);
    listFile.close();

    // Standard output goes to paths.txt, so the screen shows just the live display and messages.
    // The echo puts the exit code on the screen, and the sleep keeps the window open for reading
    // it; without it the session would end with the command.
    const TmuxWindow window(
        cli.environment(),
        QStringLiteral("cd '%1' && '%2' -j 8 -c 1 -i list.txt > paths.txt; echo EXIT=$?; sleep 600")
            .arg(cli.downloads(), PLOVIK_CLI_PATH),
        80, 15);

    // While the first eight run: their lines, the wide name cut in columns, the others counted.
    QStringList screen;
    ASSERT_TRUE(waitFor(
        [&] {
            screen = window.screen();
            // With -j 8, 40 - 8 = 32 downloads wait. The list's contains() compares whole rows, so
            // the counts line must be exactly this: all eight running downloads have a line and
            // none is counted as "more running". The "/s" waits for a first speed.
            return screen.contains("32 waiting") && screen.first().contains("/s");
        },
        20000))
        << screen.join('\n').toStdString();
    expectCleanFrame(screen, 80, "running");
    EXPECT_TRUE(screen.first().startsWith(TerminalColumns::fitted(wideName, 28, true) + " ["))
        << screen.first().toStdString();

    // Later, with some finished.
    ASSERT_TRUE(waitFor(
        [&] {
            screen = window.screen();
            return std::any_of(screen.begin(), screen.end(), [](const QString& row) {
                return isCountsLine(row) && row.contains("finished");
            });
        },
        30000))
        << screen.join('\n').toStdString();
    expectCleanFrame(screen, 80, "some finished");

    // No frame was scrolled into the history.
    const QStringList history = window.history();
    // A display that moves the cursor up too few rows, or draws more rows than the window has,
    // pushes old counts lines into the history.
    EXPECT_EQ(std::count_if(history.begin(), history.end(), isCountsLine), 0)
        << history.join('\n').toStdString();

    // A narrower window is picked up at once.
    window.resize(60, 15);
    // The condition never holds, so this is a plain pause of 600 ms that gives the display time to
    // redraw at 60 columns.
    waitFor([] { return false; }, 600);
    screen = window.screen();
    expectCleanFrame(screen, 60, "after the resize");

    ASSERT_TRUE(waitFor(
        [&] {
            screen = window.screen();
            // Any exit code ends the wait, so a failed run is reported at once by the check below
            // and not after 90 seconds.
            return screen.contains("EXIT=0") || screen.join('\n').contains("EXIT=");
        },
        90000))
        << screen.join('\n').toStdString();
    EXPECT_TRUE(screen.contains("EXIT=0")) << screen.join('\n').toStdString();
    // Forty files of 8 MiB make 320, so the "MB" of the summary counts 1024 * 1024 bytes.
    const QString summary =
        screen.filter(QRegularExpression("^40 downloaded, 0 skipped, 0 failed; 320\\.0 MB in ")).join("");
    EXPECT_FALSE(summary.isEmpty()) << screen.join('\n').toStdString();
    QFile paths(cli.downloads() + "/paths.txt");
    ASSERT_TRUE(paths.open(QIODevice::ReadOnly));
    // One line for each finished download and nothing else, even though the live display was
    // running.
    EXPECT_EQ(QString::fromUtf8(paths.readAll()).count('\n'), 40);
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/" + wideName), expectedSha256("8MiB.bin"));
    // Removes the links and their folder; the 8MiB.bin they point to stays for other tests.
    QDir(served).removeRecursively();
}

} // namespace
} // namespace plovik::test
