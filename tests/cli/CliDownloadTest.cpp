// plovik-cli against the real test servers: downloads, interruptions and resumption, the saved
// queue, and the failure and usage outcomes.

#include "engine/CURLRemoteFile.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/cli/CliTestAddresses.h"
#include "tests/support/CliRunner.h"
#include "tests/support/FileDigests.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestServers.h"
#include "window/QueueSessionArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plovik::test {
namespace {

// A missing key at either level reads as 0, because Qt turns an undefined value into an empty
// object and then into the default number. The polling for a first saved progress relies on this:
// an empty object counts as nothing saved.
qint64 savedBytes(const QJsonObject& progress) {
    return progress.value(QStringLiteral("total")).toObject().value(QStringLiteral("bytes")).toInteger();
}

// The first byte of every ranged request, and the body bytes sent for them.
std::pair<QList<qint64>, qint64> rangedRequests(const QList<LoggedRequest>& requests) {
    // A request without a range adds nothing to the sum, so a plain request for the whole file
    // does not blur what the resumed ranges fetched.
    qint64 bytes = 0;
    for (const LoggedRequest& request : requests)
        if (request.rangeFrom)
            bytes += request.bodyBytes;
    return {rangeStarts(requests), bytes};
}

TEST(CliGet, DownloadsSeveralAddressesTwoAtATimeIntoTheCurrentFolder) {
    // The four files come to 102400 + 1048583 + 8388608 + 0 = 9539591 bytes. Divided by 1048576
    // that is 9.098, which the summary shows as 9.1 MB, so its MB counts in steps of 1024; in
    // steps of 1000 it would read 9.5.
    CliRunner cli;
    const QString t = tag();
    const QStringList names{"100KiB.bin", "1MiB-plus-7.bin", "8MiB.bin", "empty.bin"};
    QStringList arguments{"get", "-j", "2", "-c", "3"};
    for (const QString& name : names)
        arguments.append(http("/files/" + name + "?" + t));
    const CliRun result = cli.run(arguments);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QString paths;
    for (const QString& name : names) {
        EXPECT_EQ(sha256OfFile(cli.downloads() + "/" + name), expectedSha256(name)) << name.toStdString();
        paths += cli.downloads() + "/" + name + "\n";
    }
    // Standard output is compared as a whole: one path per line in the order of the arguments,
    // whichever download ends first. An extra line, a missing one or a swapped pair fails here.
    EXPECT_EQ(result.out, paths);
    // A bundle is a folder, so the filter asks for folders; none may remain once its download is
    // complete.
    EXPECT_FALSE(QDir(cli.downloads()).entryList({"*.pkdownload"}, QDir::Dirs).size());
    // One closing line: the summary, and nothing beside it.
    const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
    // last() must not be called on an empty list, so this check has to stop the test before the
    // next one reads the closing line.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("4 downloaded, 0 skipped, 0 failed; 9.1 MB in "))
        << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Plovik downloaded")) << result.err.toStdString();
}

TEST(CliGet, ReadsAddressesFromStandardInputAndPrintsOnlyTheOutcomeWhenQuiet) {
    CliRunner cli;
    const QString t = tag();
    // The blank line between the two addresses must be skipped, not taken as a bad address: the
    // run still has to exit with 0 and print exactly two paths.
    const QByteArray input =
        (http("/files/100KiB.bin?" + t) + "\n\n" + http("/disposition/8MiB.bin?" + t) + "\n").toUtf8();
    const CliRun result =
        cli.run({"get", "--quiet", "-d", "sub/folder", "-i", "-"}, std::chrono::milliseconds(60000), input);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The folder was given relative, so it is resolved against the folder the program runs in,
    // while the printed paths are absolute. The second file takes its name from the server's
    // answer, not from the address.
    const QString folder = cli.downloads() + "/sub/folder/";
    EXPECT_EQ(sha256OfFile(folder + "100KiB.bin"), expectedSha256("100KiB.bin"));
    EXPECT_EQ(sha256OfFile(folder + "renamed-8MiB.bin"), expectedSha256("8MiB.bin"));
    EXPECT_EQ(result.out, folder + "100KiB.bin\n" + folder + "renamed-8MiB.bin\n");
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
}

TEST(CliGet, OnATerminalTheLinesAreRedrawnInPlace) {
    CliRunner cli;
    // script(1) gives the program a terminal of its own.
    const QString command =
        QStringLiteral("%1 get -c 1 %2").arg(PLOVIK_CLI_PATH, http("/limited/8MiB.bin?" + tag()));
    QProcess script;
    script.setProcessEnvironment(cli.environment());
    script.setWorkingDirectory(cli.downloads());
    // With -e script exits with the command's own code; without it the exit check below would test
    // script itself. -f flushes the output as it is written, -q leaves out script's own start and
    // end messages, and the transcript file goes to /dev/null.
    script.start(QStringLiteral("script"), {"-qfec", command, "/dev/null"});
    ASSERT_TRUE(script.waitForStarted(10000));
    const CliRun result = CliRunner::finish(script, std::chrono::milliseconds(60000));
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/8MiB.bin"), expectedSha256("8MiB.bin"));
    // Every redraw moves the cursor back over the one line and clears it.
    EXPECT_GE(result.out.count("\r\x1b[1A\x1b[2K8MiB.bin"), 2) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(" MB/s - 00:0")) << result.out.toStdString();
    // The terminal turns each newline into a carriage return and a newline, hence the \r\n here
    // where the tests on pipes expect \n. It also joins standard output and standard error, so
    // progress and path are both looked for in out.
    EXPECT_TRUE(result.out.contains(cli.downloads() + "/8MiB.bin\r\n"));
}

// plovik-cli on a terminal of its own (script(1)), answered the way a person would: each answer
// once its question has appeared.
class TerminalSession {
public:
    TerminalSession(CliRunner& cli, const QString& arguments) {
        process_.setProcessEnvironment(cli.environment());
        process_.setWorkingDirectory(cli.downloads());
        // The shell prints its own process id and then exec puts plovik-cli in its place under the
        // same id. That is how pid() can name the program, while process_ only knows the id of
        // script.
        process_.start(QStringLiteral("script"),
                       {"-qfec", QStringLiteral("echo PID=$$; exec %1 %2").arg(PLOVIK_CLI_PATH, arguments),
                        "/dev/null"});
        // A fatal ASSERT returns from the function it stands in, which a constructor does not
        // allow, so a failed start is only recorded here and the first waitForText then fails in
        // the test.
        EXPECT_TRUE(process_.waitForStarted(10000));
    }
    // Reads what has arrived into output_ and searches all of it, not just the newest part. A text
    // that was already seen matches at once, so each wait in a session needs a text that has not
    // appeared before, or the answer may be typed too early.
    bool waitForText(const QString& text) {
        return waitFor(
            [&] {
                output_ += QString::fromUtf8(process_.readAllStandardOutput());
                return output_.contains(text);
            },
            20000);
    }
    // The newline stands for the Enter key. Call this only after waitForText has seen the
    // question.
    void type(const QString& line) { process_.write((line + "\n").toUtf8()); }
    std::string output() const { return output_.toStdString(); }
    // Looks only in what waitForText has collected so far, so it needs a successful wait first.
    // Without a match the captured text is empty and the result is 0, which callers must rule out
    // before they send a signal.
    qint64 pid() const {
        static const QRegularExpression pidLine(QStringLiteral("PID=(\\d+)"));
        return pidLine.match(output_).captured(1).toLongLong();
    }
    // waitForText has already taken its share of the output out of the process, so that share is
    // put back in front. The result then holds the session from its first line, which the check
    // for an echoed password needs.
    CliRun finish() {
        CliRun result = CliRunner::finish(process_, std::chrono::milliseconds(60000));
        result.out.prepend(output_);
        return result;
    }

private:
    QProcess process_;
    QString output_;
};

TEST(CliGet, AsksForCredentialsOnTheTerminalWithoutEchoingThePassword) {
    CliRunner cli;
    const QString password = TestServers::value("AUTH_PASSWORD");
    TerminalSession session(cli, "get " + http("/auth/100KiB.bin?" + tag()));
    ASSERT_TRUE(session.waitForText("asks for a user name and password")) << session.output();
    ASSERT_TRUE(session.waitForText("User name: ")) << session.output();
    session.type(TestServers::value("AUTH_USER"));
    ASSERT_TRUE(session.waitForText("Password: ")) << session.output();
    session.type(password);
    ASSERT_TRUE(session.waitForText("Save to keyring? [y/N]: ")) << session.output();
    session.type("n");
    const CliRun result = session.finish();
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/100KiB.bin"), expectedSha256("100KiB.bin"));
    // A terminal repeats typed characters unless the program turns its echo off, so the password
    // would stand in this transcript if the echo had stayed on.
    EXPECT_FALSE(result.out.contains(password));
}

// The readying worker of a process, found by its name; 0 if it has none. (Under ThreadSanitizer a
// signal reaches a thread only at its next intercepted call, and this one waits in one.)
pid_t readyingThreadOf(pid_t process) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + "/" + task + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "2.readyingQueue")
            return static_cast<pid_t>(task.toInt());
    }
    return 0;
}

TEST(CliGet, InterruptWhileAQuestionWaitsEndsTheRunAtOnce) {
    // An interrupt from the terminal goes to the process, and any of its threads may take it.
    for (const bool toTheMainThread : {true, false}) {
        SCOPED_TRACE(toTheMainThread ? "taken by the main thread" : "taken by another thread");
        CliRunner cli;
        TerminalSession session(cli, "get " + http("/auth/100KiB.bin?" + tag()));
        ASSERT_TRUE(session.waitForText("User name: ")) << session.output();
        const auto process = static_cast<pid_t>(session.pid());
        ASSERT_GT(process, 0);
        // On Linux the main thread has the same id as its process. The signal is sent with tgkill
        // because kill names only the process and leaves the choice of thread to the kernel, so
        // neither case could be forced.
        const pid_t thread = toTheMainThread ? process : readyingThreadOf(process);
        ASSERT_GT(thread, 0);
        ::syscall(SYS_tgkill, process, thread, SIGINT);
        const CliRun result = session.finish();
        // 130 is 128 plus 2, the number of SIGINT, as shells report it. No answer is ever typed,
        // so the run can only end this way if the interrupt breaks off the waiting question.
        EXPECT_EQ(result.exitCode, 130) << result.out.toStdString();
    }
}

TEST(CliGet, PlainLinesShowProgressAndTheStatusText) {
    CliRunner cli;
    const CliRun result = cli.run({"get", "-c", "1", http("/limited/8MiB.bin?" + tag())});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The multiline option lets ^ and $ match at every line of the error output, so one whole
    // progress line has to fit. The bar has 20 cells, and the hours in the remaining time are
    // optional: both 00:07 and 01:02:03 match.
    static const QRegularExpression running(
        QStringLiteral("^8MiB\\.bin +\\[[#-]{20}\\] +\\d+%  [0-9.]+ (B|KB|MB)/s - (\\d\\d:)?\\d\\d:\\d\\d "
                       "remaining$"),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(running.match(result.err).hasMatch()) << result.err.toStdString();
    // At the end all 20 cells are filled and the status text takes the place of the speed and the
    // remaining time.
    EXPECT_TRUE(result.err.contains(QRegularExpression("8MiB\\.bin +\\[#{20}\\]  100%  Finished")));
    EXPECT_EQ(result.out, cli.downloads() + "/8MiB.bin\n");
}

TEST(CliGet, KilledRunContinuesFromTheBundleFetchingOnlyWhatWasNotSaved) {
    CliRunner cli;
    const QString t = tag();
    const QString url = http("/limited/64MiB.bin?" + t);
    const QString bundle = cli.downloads() + "/64MiB.bin.pkdownload";
    const QStringList arguments{"get", "-c", "2", url};

    std::unique_ptr<QProcess> first = cli.start(arguments);
    // The progress is first saved ten seconds into the transfer.
    QJsonObject saved;
    // The bundle is inspected only once its progress file exists; until then the empty object
    // reads as 0 bytes and the polling goes on. The limit leaves 15 seconds beyond the first save.
    ASSERT_TRUE(waitFor(
        [&] {
            saved = QFileInfo::exists(bundle + "/progress") ? cli.inspect(bundle) : QJsonObject();
            return savedBytes(saved) > 0;
        },
        25000));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    CliRunner::finish(*first, std::chrono::milliseconds(10000));
    // Inspected again now that the process is gone, because it may have saved once more between
    // the last poll and the kill. The second run starts from this final state.
    saved = cli.inspect(bundle);
    const qint64 savedTotal = savedBytes(saved);
    ASSERT_GT(savedTotal, 0);
    // Something must be left to fetch, or the second run would prove nothing about continuing.
    ASSERT_LT(savedTotal, 64 * 1024 * 1024);
    // Both runs use the same tag, so their requests share one log. Skipping this many entries
    // leaves those of the second run.
    const qsizetype requestsBefore = RequestLog::nginx(t).size();

    const CliRun second = cli.run(arguments);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/64MiB.bin"), expectedSha256("64MiB.bin"));
    EXPECT_FALSE(QFileInfo::exists(bundle));

    // The two ranges go on from their saved offsets; a connection that is done first takes part
    // of the other's rest, whose answer carries some bytes past its new end.
    ASSERT_TRUE(waitFor(
        [&] { return rangedRequests(RequestLog::nginx(t).mid(requestsBefore)).first.size() >= 2; }, 5000));
    const auto [starts, bytes] = rangedRequests(RequestLog::nginx(t).mid(requestsBefore));
    EXPECT_EQ(continuationFault(savedRanges(saved), starts), "");
    // With 20 MiB saved, for example, the second run must fetch at least 67108864 - 20971520 =
    // 46137344 bytes. It is a lower bound because a range that was split can bring some bytes
    // twice.
    EXPECT_GE(bytes, 64 * 1024 * 1024 - savedTotal);
}

TEST(CliGet, InterruptSavesTheProgressAndTheSameCommandContinues) {
    CliRunner cli;
    const QString t = tag();
    const QString bundle = cli.downloads() + "/8MiB.bin.pkdownload";
    const QStringList arguments{"get", "-c", "1", http("/limited/8MiB.bin?" + t)};

    std::unique_ptr<QProcess> first = cli.start(arguments);
    // With a single connection the data is written in order from the start, so a data file above 2
    // MiB means the offset has passed 2 MiB too. The check of the saved offset below depends on
    // that.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(bundle + "/data").size() > 2 * 1024 * 1024; }, 15000));
    ::kill(static_cast<pid_t>(first->processId()), SIGINT);
    const CliRun interrupted = CliRunner::finish(*first, std::chrono::milliseconds(10000));
    EXPECT_EQ(interrupted.exitCode, 130);
    EXPECT_TRUE(interrupted.err.contains("interrupted")) << interrupted.err.toStdString();

    const QJsonObject saved = cli.inspect(bundle);
    EXPECT_TRUE(saved.value("URL").toString().endsWith("/limited/8MiB.bin?" + t));
    EXPECT_EQ(saved.value("fileSize").toInteger(), 8 * 1024 * 1024);
    EXPECT_TRUE(saved.value("referer").isNull());
    const QJsonArray ranges = saved.value("ranges").toArray();
    // One connection gives one range, and the ranges[0] below needs it to be there. Its upper
    // bound equals the file size, so the bound is exclusive.
    ASSERT_EQ(ranges.size(), 1);
    const QJsonObject range = ranges[0].toObject();
    EXPECT_EQ(range.value("lowerBound").toInteger(), 0);
    EXPECT_EQ(range.value("upperBound").toInteger(), 8 * 1024 * 1024);
    const qint64 offset = range.value("offset").toInteger();
    EXPECT_GE(offset, 2 * 1024 * 1024);
    // The percentage is rounded to two decimals. An offset of 3000000 gives 3000000 * 10000 /
    // 8388608 = 3576.28, rounded to 3576 and shown as 35.76.
    EXPECT_DOUBLE_EQ(range.value("percent").toDouble(),
                     std::round(offset * 10000.0 / (8 * 1024 * 1024)) / 100.0);
    // The only range starts at 0, so its offset is also the total number of bytes saved.
    EXPECT_EQ(savedBytes(saved), offset);

    const qsizetype requestsBefore = RequestLog::nginx(t).size();
    const CliRun second = cli.run(arguments);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/8MiB.bin"), expectedSha256("8MiB.bin"));
    // nginx writes a log entry when a request is over, and the program may have exited by then, so
    // the log is polled before it is compared.
    ASSERT_TRUE(waitFor(
        [&] { return !rangedRequests(RequestLog::nginx(t).mid(requestsBefore)).first.isEmpty(); }, 5000));
    // Exactly one ranged request, starting at the saved offset: a start at 0 would fetch saved
    // bytes again, and a second entry would mean a further ranged request.
    EXPECT_EQ(rangedRequests(RequestLog::nginx(t).mid(requestsBefore)).first, QList<qint64>{offset});
}

TEST(CliResume, ContinuesABundleAndReportsOneThatIsMissing) {
    CliRunner cli;
    const QString t = tag();
    const QString bundle = cli.downloads() + "/8MiB.bin.pkdownload";
    std::unique_ptr<QProcess> first = cli.start({"get", "-c", "2", http("/limited/8MiB.bin?" + t)});
    ASSERT_TRUE(waitFor([&] { return QFileInfo(bundle + "/data").size() > 1024 * 1024; }, 15000));
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    // 143 is 128 plus 15, the number of SIGTERM. The bundle must be as fit to continue after this
    // signal as after an interrupt.
    EXPECT_EQ(CliRunner::finish(*first, std::chrono::milliseconds(10000)).exitCode, 143);

    // Only the bundle is passed; the address and the place of the finished file have to come from
    // it.
    const CliRun resumed = cli.run({"resume", "--quiet", bundle});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(sha256OfFile(cli.downloads() + "/8MiB.bin"), expectedSha256("8MiB.bin"));

    const CliRun missing = cli.run({"resume", "--retries", "0", cli.downloads() + "/gone.pkdownload"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("cannot continue " + cli.downloads() + "/gone.pkdownload"))
        << missing.err.toStdString();
}

// What a power failure can leave of a bundle whose first progress file had not reached the disk:
// the file empty or gone, beside a data file holding whatever had been written.
struct UnsavedBundle {
    // Added to the failure messages, to tell which shape of the loop failed.
    const char* label;
    bool progressFile; // an empty one, else none
    qint64 dataBytes;  // of junk, left in the data file
};

// The file these shapes are used with has 1048583 bytes, so 300000 falls short of it and 3145728
// goes beyond it. When a download starts over, junk left past the end would change the digest.
const UnsavedBundle unsavedBundles[] = {
    {"empty progress file, data shorter than the file", true, 300000},
    {"no progress file, data longer than the file", false, 3 * 1024 * 1024},
};

// The ASSERTs here return only from this helper, not from the calling test. The path is made with
// its parents, so the folder around the bundle need not exist.
void leaveUnsavedBundle(const QString& bundle, const UnsavedBundle& shape) {
    ASSERT_TRUE(QDir().mkpath(bundle));
    QFile data(bundle + "/data");
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(QByteArray(shape.dataBytes, 'x'));
    data.close();
    if (shape.progressFile) {
        // Opening for writing is enough to create the file, and the temporary object closes it
        // again with nothing in it.
        ASSERT_TRUE(QFile(bundle + "/progress").open(QIODevice::WriteOnly));
    }
}

TEST(CliResume, ABundleWithNothingSavedFailsAtOnceSayingWhyAndKeepsItsFiles) {
    for (const UnsavedBundle& shape : unsavedBundles) {
        CliRunner cli;
        const QString bundle = cli.downloads() + "/1MiB-plus-7.bin.pkdownload";
        leaveUnsavedBundle(bundle, shape);
        // entryList sorts by name, so the two lists can be compared directly; a file added or
        // removed by the failed run would show.
        const QStringList before = QDir(bundle).entryList(QDir::Files);

        const CliRun resumed = cli.run({"resume", bundle}, std::chrono::seconds(30));
        EXPECT_EQ(resumed.exitCode, 1) << shape.label << "\n" << resumed.describe();
        EXPECT_TRUE(resumed.err.contains("cannot continue " + bundle +
                                         ": The bundle holds no saved progress yet, so it does not tell "
                                         "the address to download from."))
            << shape.label << "\n"
            << resumed.describe();
        EXPECT_EQ(QDir(bundle).entryList(QDir::Files), before) << shape.label;
        EXPECT_EQ(QFileInfo(bundle + "/data").size(), shape.dataBytes) << shape.label;

        if (shape.progressFile) {
            const CliRun inspected = cli.run({"inspect", bundle});
            EXPECT_EQ(inspected.exitCode, 1) << inspected.describe();
            EXPECT_TRUE(inspected.err.contains("holds no saved progress yet")) << inspected.describe();
        }
    }
}

// The saved queue knows the address: such a bundle starts over in the same place.
TEST(CliQueue, ABundleWithNothingSavedStartsOverFromTheSavedAddress) {
    for (const UnsavedBundle& shape : unsavedBundles) {
        CliRunner cli;
        const QString folder = cli.downloads() + "/u";
        const QString bundle = folder + "/1MiB-plus-7.bin.pkdownload";
        {
            // The saved queue is written by the test itself with the program's own archive code,
            // so that it holds an address whose bundle has no progress.
            const RemoteFilePtr unsaved = CURLRemoteFile::create(
                QUrl(http("/files/1MiB-plus-7.bin?" + tag())), 2, QUrl::fromLocalFile(folder));
            // The junk must lie exactly where the restored download will look. With any other path
            // the program would find no bundle there, and the test would pass without trying this
            // case.
            ASSERT_EQ(unsaved->bundlePath().toLocalFile(), bundle);
            UserDefaults stored(cli.configFile());
            stored.setObject(SettingsKey::savedQueueSession(), QueueSessionArchive::encode({unsaved}));
            // The settings must be on disk before the program starts, since it reads them from the
            // file.
            ASSERT_TRUE(stored.synchronize());
        }
        leaveUnsavedBundle(bundle, shape);

        // No address is given, so the only source is the saved queue, and with no retries the
        // first attempt has to succeed.
        const CliRun restored = cli.run({"queue", "--quiet", "--retries", "0"});
        EXPECT_EQ(restored.exitCode, 0) << shape.label << "\n" << restored.describe();
        EXPECT_FALSE(restored.err.contains("could not be restored")) << shape.label << "\n"
                                                                     << restored.describe();
        EXPECT_EQ(sha256OfFile(folder + "/1MiB-plus-7.bin"), expectedSha256("1MiB-plus-7.bin"))
            << shape.label;
        EXPECT_FALSE(QFileInfo::exists(bundle)) << shape.label;
    }
}

TEST(CliQueue, RestoresTheSessionInOrderWithoutFinishedDownloadsAndCountsLostBundles) {
    CliRunner cli;
    const QString t = tag();
    const QString folder = cli.downloads() + "/q";
    std::unique_ptr<QProcess> first = cli.start(
        {"queue", "-d", folder, "-c", "1", http("/files/100KiB.bin?" + t), http("/limited/8MiB.bin?" + t),
         http("/files/1MiB-plus-7.bin?" + t), http("/files/empty.bin?" + t)});
    ASSERT_TRUE(
        waitFor([&] { return QFileInfo(folder + "/8MiB.bin.pkdownload/data").size() > 1024 * 1024; }, 20000));
    ::kill(static_cast<pid_t>(first->processId()), SIGINT);
    const CliRun interrupted = CliRunner::finish(*first, std::chrono::milliseconds(10000));
    EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err.toStdString();
    EXPECT_EQ(sha256OfFile(folder + "/100KiB.bin"), expectedSha256("100KiB.bin"));

    UserDefaults stored(cli.configFile());
    const auto session = QueueSessionArchive::decode(stored.data(SettingsKey::savedQueueSession()));
    ASSERT_TRUE(session);
    QStringList bundles;
    for (const RemoteFilePtr& file : session->files)
        bundles.append(QFileInfo(file->bundlePath().toLocalFile()).fileName());
    // The finished download has left the queue, and the other three keep the order in which they
    // were given.
    EXPECT_EQ(bundles,
              (QStringList{"8MiB.bin.pkdownload", "1MiB-plus-7.bin.pkdownload", "empty.bin.pkdownload"}));

    // One bundle damaged between the runs: it cannot come back.
    QFile damaged(folder + "/1MiB-plus-7.bin.pkdownload/progress");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Text that is not progress is treated differently from an empty or absent progress file: this
    // download is dropped and counted, while the other kind starts over from its address.
    damaged.write("damaged");
    damaged.close();
    const CliRun second = cli.run({"queue", "--quiet"});
    // A lost bundle is reported even with --quiet, but it does not make the run fail.
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(
        "1 downloads could not be restored because their progress bundles were not found or corrupted."))
        << second.err.toStdString();
    EXPECT_EQ(sha256OfFile(folder + "/8MiB.bin"), expectedSha256("8MiB.bin"));
    EXPECT_EQ(sha256OfFile(folder + "/empty.bin"), expectedSha256("empty.bin"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/1MiB-plus-7.bin"));

    UserDefaults after(cli.configFile());
    const auto emptied = QueueSessionArchive::decode(after.data(SettingsKey::savedQueueSession()));
    // The queue is stored as an empty session, not removed: the entry must still decode, and then
    // hold no files.
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(emptied->files.empty());
}

TEST(CliQueue, AKillAfterTheServerRenamedADownloadLosesNothing) {
    CliRunner cli;
    const QString t = tag();
    const QString folder = cli.downloads() + "/k";
    std::unique_ptr<QProcess> first =
        cli.start({"queue", "-d", folder, "-j", "1", http("/limited/8MiB.bin?" + t),
                   http("/disposition/1MiB-plus-7.bin?" + t)});
    // The second waits for the slot, readied under the server's name; the saved queue follows it.
    ASSERT_TRUE(waitFor(
        [&] {
            // Both have to be true before the kill: the bundle exists under the server's name, and
            // the saved queue already names it. SIGKILL leaves no time to save anything on the way
            // out. Each poll builds a new UserDefaults to see what the other process has written.
            return QFileInfo::exists(folder + "/renamed-1MiB-plus-7.bin.pkdownload/progress") &&
                   UserDefaults(cli.configFile())
                       .data(SettingsKey::savedQueueSession())
                       .contains("renamed-1MiB-plus-7.bin.pkdownload");
        },
        20000));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    CliRunner::finish(*first, std::chrono::milliseconds(10000));

    const CliRun second = cli.run({"queue", "--quiet"});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    // A queue still holding the name from the address would look for a bundle that is not there.
    EXPECT_FALSE(second.err.contains("could not be restored")) << second.err.toStdString();
    EXPECT_EQ(sha256OfFile(folder + "/8MiB.bin"), expectedSha256("8MiB.bin"));
    EXPECT_EQ(sha256OfFile(folder + "/renamed-1MiB-plus-7.bin"), expectedSha256("1MiB-plus-7.bin"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/renamed-1MiB-plus-7.bin.pkdownload"));
}

TEST(CliQueue, AnInterruptDuringAQuestionKeepsEveryDownloadInTheQueue) {
    CliRunner cli;
    const QString t = tag();
    const QString folder = cli.downloads() + "/i";
    // The first address asks for credentials; the others are readied beside it as far as they go
    // without the main thread, which the terminal's question holds.
    TerminalSession first(cli, QStringLiteral("queue -d %1 %2 %3 %4")
                                   .arg(folder, http("/auth/100KiB.bin?" + t), http("/files/8MiB.bin?" + t),
                                        http("/disposition/1MiB-plus-7.bin?" + t)));
    ASSERT_TRUE(first.waitForText("User name: ")) << first.output();
    ::kill(static_cast<pid_t>(first.pid()), SIGINT);
    const CliRun interrupted = first.finish();
    EXPECT_EQ(interrupted.exitCode, 130) << interrupted.describe();
    // Leaving lets the readying already begun end; nothing started, and every download is kept,
    // by its bundle or by its address (the second run below finds all three).
    EXPECT_FALSE(QFileInfo::exists(folder + "/8MiB.bin")) << interrupted.describe();

    // Started without addresses, so all three downloads must come from the saved queue. The first
    // run got no answer, so the credentials are asked for again.
    TerminalSession second(cli, QStringLiteral("queue"));
    ASSERT_TRUE(second.waitForText("User name: ")) << second.output();
    second.type(TestServers::value("AUTH_USER"));
    ASSERT_TRUE(second.waitForText("Password: ")) << second.output();
    second.type(TestServers::value("AUTH_PASSWORD"));
    ASSERT_TRUE(second.waitForText("Save to keyring? [y/N]: ")) << second.output();
    second.type("n");
    const CliRun result = second.finish();
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    // On a terminal the error output arrives in out as well, so the notice would show up here.
    EXPECT_FALSE(result.out.contains("could not be restored")) << result.out.toStdString();
    EXPECT_EQ(sha256OfFile(folder + "/100KiB.bin"), expectedSha256("100KiB.bin"));
    EXPECT_EQ(sha256OfFile(folder + "/8MiB.bin"), expectedSha256("8MiB.bin"));
    EXPECT_EQ(sha256OfFile(folder + "/renamed-1MiB-plus-7.bin"), expectedSha256("1MiB-plus-7.bin"));
}

TEST(CliQueue, OnlyOneProcessOwnsTheSavedQueue) {
    CliRunner cli;
    const QString bundle = cli.downloads() + "/64MiB.bin.pkdownload";
    std::unique_ptr<QProcess> owner =
        cli.start({"queue", "-d", cli.downloads(), http("/limited/64MiB.bin?" + tag())});
    // The data file shows that the first program is at work and already holds the queue; starting
    // the second one earlier would leave it open which of them gets it.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(bundle + "/data"); }, 15000));
    const CliRun second = cli.run({"queue"}, std::chrono::milliseconds(20000));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("the saved queue is in use by another Plovik program"))
        << second.err.toStdString();
    ::kill(static_cast<pid_t>(owner->processId()), SIGINT);
    // The owner is still running and reacts to the interrupt as usual, so the refused second
    // program has not disturbed it.
    EXPECT_EQ(CliRunner::finish(*owner, std::chrono::milliseconds(10000)).exitCode, 130);
}

TEST(CliGet, GivesUpAfterTheAllowedFailuresInARow) {
    CliRunner cli;
    // The number of retries is one less than the failures allowed in a row: 0 gives up at the
    // first failure, 1 at the second, as the message below counts them.
    const CliRun notFound = cli.run({"get", "--retries", "0", http("/files/no-such-file.bin?" + tag())});
    EXPECT_EQ(notFound.exitCode, 1);
    EXPECT_TRUE(notFound.err.contains("Failed no-such-file.bin")) << notFound.err.toStdString();

    // One retry, 11 seconds after the first failure; the second range's request fails both times
    // (the first range goes on with the probe's answer, which the server sends).
    const QString t = tag();
    const CliRun failing = cli.run(
        {"get", "--retries", "1", "-c", "2", TestServers::value("FAULT_BASE") + "/status/500/8MiB.bin?" + t});
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_TRUE(failing.err.contains("giving up on 8MiB.bin after 2 failures in a row"))
        << failing.err.toStdString();
}

TEST(CliGet, WithoutATerminalCredentialsAreCancelledAndWebPagesSentToTheDesktopApp) {
    CliRunner cli;
    const QString t = tag();
    // The page carries the tag in its path instead of a query, so the message can be matched with
    // the end of the address. Both downloads are refused in one run, and the exit code is 1.
    const CliRun result =
        cli.run({"get", "--retries", "0", http("/auth/100KiB.bin?" + t), http("/html/page-" + t)},
                std::chrono::milliseconds(60000));
    ASSERT_TRUE(result.finished) << "a question without a terminal must not wait for an answer";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Failed 100KiB.bin")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("/html/page-" + t + " is a web page, not a file"))
        << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(cli.downloads() + "/100KiB.bin"));
}

TEST(CliUsage, UsageErrorsExitWithTwo) {
    CliRunner cli;
    // These must be refused before any download begins: a run that got as far as trying one and
    // failed would exit with 1, not 2. The list covers a missing or unknown command, missing or
    // malformed operands, numbers below their range, and an option the command does not take.
    const QList<QStringList> cases{
        {},
        {"fetch", "http://x/y"},
        {"get"},
        {"get", "not-an-address"},
        {"get", "-j", "0", "http://127.0.0.1:9/a"},
        {"get", "--retries", "-1", "http://127.0.0.1:9/a"},
        {"resume", "-d", "x", "a.pkdownload"},
        {"hash", "--sha256", "file"},
        {"inspect"},
    };
    for (const QStringList& arguments : cases) {
        const CliRun result = cli.run(arguments, std::chrono::milliseconds(20000));
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        // A text that is no usable address may get a message of its own instead of the usage text,
        // so either one is accepted.
        EXPECT_TRUE(result.err.contains("Usage:") || result.err.contains("not a download address"))
            << result.err.toStdString();
    }
    // Asking for help is a success, whereas calling the program with no arguments at all is the
    // first of the errors above.
    EXPECT_EQ(cli.run({"help"}).exitCode, 0);
}

} // namespace
} // namespace plovik::test
