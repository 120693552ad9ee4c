// A connection whose range is done takes the upper part of the range that would take longest to
// end. The server's /uneven/ location sends the range from byte 0 at a quarter of the others'
// rate, so the other connections end early and split it.

#include "common/Log.h"
#include "engine/CURLRemoteFile.h"
#include "engine/ProgressFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <QFile>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <set>

using namespace plovik;
using test::TestServers;

namespace {

constexpr quint64 connections = 4;
// The file is 64 MiB because the server sends each answer's first second at once: the ranges of
// a smaller file can all end within that burst, split or not, before any save sees a split.

// What a reader of the progress file's layout relies on: ranges sorted and contiguous from the
// first byte to the last, each offset inside its range. Empty when the layout holds.
std::string layoutFault(const ProgressFile& progress) {
    qint64 expectedLower = 0;
    for (const CurlEasyPtr& range : progress.easyHandles) {
        if (range->lowerBound() != expectedLower)
            return "a range starts at " + std::to_string(range->lowerBound()) + " instead of " +
                   std::to_string(expectedLower);
        if (range->upperBound() <= range->lowerBound())
            return "an empty range at " + std::to_string(range->lowerBound());
        if (range->currentOffset() < range->lowerBound() || range->currentOffset() > range->upperBound())
            return "the offset " + std::to_string(range->currentOffset()) + " is outside its range";
        expectedLower = range->upperBound();
    }
    if (expectedLower != progress.fileSize)
        return "the ranges end at " + std::to_string(expectedLower);
    return {};
}

// The ranges the engine moved to a new request of their own, counted from its debug log while
// one is alive (a move ends its transfer with a cut, which closes that connection).
class MovesCounted {
public:
    MovesCounted() {
        moves_ = 0;
        log::installSink(&count, static_cast<int>(log::Level::Debug));
    }
    ~MovesCounted() { log::installSink(log::defaultSink()); }
    int moves() const { return moves_; }

private:
    static void count(log::Level level, const char*, const char*, int, std::string&& text) {
        if (level == log::Level::Debug && text.find("goes to a new request") != std::string::npos)
            ++moves_;
        else if (level != log::Level::Debug)
            log::defaultSink()(level, "", "", 0, std::move(text));
    }
    static inline std::atomic<int> moves_{0};
};

bool readProgress(const QString& path, ProgressFile& progress) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ProgressFile::decode(file.readAll(), progress);
}

class WorkStealingTest : public testing::Test {
protected:
    test::TempDir folder;
    QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString url = TestServers::value("HTTP_BASE") + QStringLiteral("/uneven/64MiB.bin?") + tag;

    void SetUp() override { test::trustTestServers(); }

    QString bundle() const { return folder.file(QStringLiteral("64MiB.bin.pkdownload")); }

    // The first bytes of the ranged requests nginx has logged for this test, in the log's order.
    std::vector<qint64> requestedStarts() const {
        std::vector<qint64> starts;
        for (const test::LoggedRequest& request : test::RequestLog::nginx(tag))
            if (request.rangeFrom)
                starts.push_back(*request.rangeFrom);
        return starts;
    }
};

TEST_F(WorkStealingTest, FreedConnectionsSplitTheSlowRangeAndEverySaveKeepsTheLayout) {
    const MovesCounted moved;
    auto download = CURLRemoteFile::create(QUrl(url), connections, QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(download));
    ASSERT_EQ(download->easyHandles().size(), connections);

    // Saves while the transfer runs, each read back as any reader of the layout would.
    size_t mostRanges = 0;
    std::vector<std::string> faults;
    QTimer saver;
    QObject::connect(&saver, &QTimer::timeout, [&] {
        ProgressFile saved;
        if (download->currentState() != RF_RUNNING || !download->saveProgress() ||
            !readProgress(download->progressFilePath().toLocalFile(), saved))
            return;
        mostRanges = std::max(mostRanges, saved.easyHandles.size());
        if (std::string fault = layoutFault(saved); !fault.empty())
            faults.push_back(fault);
    });
    saver.start(20);
    ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
    saver.stop();

    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()), test::expectedSha256("64MiB.bin"));
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GT(mostRanges, connections) << "no save showed a split";
    // Every range is asked for once, from its first byte, and nothing else is; the first range
    // goes on with the probe's answer.
    std::set<qint64> lowerBounds;
    for (const CurlEasyPtr& range : download->easyHandles())
        if (range->lowerBound() > 0)
            lowerBounds.insert(range->lowerBound());
    ASSERT_TRUE(test::spinUntil([&] { return requestedStarts().size() >= lowerBounds.size(); }));
    const std::vector<qint64> starts = requestedStarts();
    EXPECT_EQ(starts.size(), lowerBounds.size());
    EXPECT_EQ(std::set<qint64>(starts.begin(), starts.end()), lowerBounds);
    // A split's new range goes over the connection that was freed, and the cut one ends with its
    // range: the ranges' connections (the first is the probe's) and one for each range moved to
    // a new request (the slow one, and those that fell silent at the end between the server's
    // bursts), no more.
    EXPECT_LE(test::connectionCount(test::RequestLog::nginx(tag)),
              static_cast<int>(connections) + moved.moves())
        << lowerBounds.size() << " ranges";
}

// The slow range is not left to the end: while every other range still runs, its rest moves to a
// new request (which the server sends at the full rate, as it starts above byte 0).
TEST_F(WorkStealingTest, TheSlowRangesRestMovesToANewRequestWhileTheOthersRun) {
    auto download = CURLRemoteFile::create(QUrl(url), connections, QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(download));
    const qint64 firstEnd = download->easyHandles().front()->upperBound();
    std::optional<qint64> movedAt;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const std::vector<CurlEasyPtr> ranges = download->easyHandles();
        if (movedAt || ranges.size() != connections + 1)
            return;
        bool othersRun = true;
        for (size_t index = 2; index < ranges.size(); ++index)
            othersRun = othersRun && ranges[index]->bytesLeft() > 0;
        if (othersRun && ranges[1]->lowerBound() < firstEnd && ranges[1]->upperBound() == firstEnd)
            movedAt = ranges[1]->lowerBound();
    });
    watcher.start(20);
    ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
    watcher.stop();
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()), test::expectedSha256("64MiB.bin"));
    ASSERT_TRUE(movedAt) << "the slow range was only split once other ranges were done";
    EXPECT_GT(*movedAt, 0);
    ASSERT_TRUE(test::spinUntil([&] {
        const std::vector<qint64> starts = requestedStarts();
        return std::find(starts.begin(), starts.end(), *movedAt) != starts.end();
    })) << "no request began at "
        << *movedAt;
}

// A range whose answer falls silent does not hold the download once the other connections have
// nothing left to take: the fault server stalls the answer from byte 0 after 1 MiB for a minute,
// freed connections split that range down to its last bytes, and its rest moves, from exactly
// what the silent answer brought, to a new request. Waiting for the stall to end takes 60 s.
TEST_F(WorkStealingTest, ARangeThatFallsSilentWhileConnectionsAreFreeMovesToANewRequest) {
    const QString path = QStringLiteral("/stall-first/1048576/8MiB.bin?") + tag;
    auto download = CURLRemoteFile::create(QUrl(TestServers::value("FAULT_BASE") + path), 2,
                                           QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(download));
    ASSERT_EQ(download->easyHandles().size(), 2U);
    ASSERT_TRUE(test::download(download, 40)) << download->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()), test::expectedSha256("8MiB.bin"));
    const std::vector<QString> ranges = test::faultRangesFor(path);
    EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [](const QString& range) {
        return range.startsWith(QStringLiteral("bytes=1048576-"));
    })) << "no request went on where the silent answer stopped";
}

// Over HTTP/2 the range a freed connection takes is a new stream on that connection: splits add
// requests, never connections. The first range goes on with the probe's answer, on its connection.
TEST_F(WorkStealingTest, OverHttp2AStolenRangeIsANewStreamOnTheFreedConnection) {
    url = TestServers::value("H2_BASE") + QStringLiteral("/uneven/64MiB.bin?") + tag;
    auto download = CURLRemoteFile::create(QUrl(url), connections, QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(test::makeReady(download));
    ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()), test::expectedSha256("64MiB.bin"));
    const size_t ranges = download->easyHandles().size();
    EXPECT_GT(ranges, connections) << "no range was split";
    QList<test::LoggedRequest> requests;
    QList<test::LoggedRequest> ranged;
    test::spinUntil([&] {
        requests = test::RequestLog::nginx(tag);
        ranged.clear();
        for (const test::LoggedRequest& request : requests)
            if (request.rangeFrom)
                ranged.append(request);
        return static_cast<size_t>(ranged.size()) >= ranges - 1;
    });
    EXPECT_EQ(static_cast<size_t>(ranged.size()), ranges - 1);
    for (const test::LoggedRequest& request : requests)
        EXPECT_EQ(request.protocol, QStringLiteral("HTTP/2.0"));
    EXPECT_EQ(test::connectionCount(requests), static_cast<int>(connections));
}

// A process killed just after it saved a split continues from that save to the whole file.
TEST_F(WorkStealingTest, AKillAfterASplitResumesToTheWholeFile) {
    test::ChildProcess helper(
        QStringLiteral(ENGINE_INTERRUPTED_DOWNLOAD),
        {url, QString::number(connections), folder.path(), TestServers::value("CA_FILE")});
    ASSERT_TRUE(helper.started());
    const QString progressPath = bundle() + QStringLiteral("/progress");
    ProgressFile saved;
    ASSERT_TRUE(test::spinUntil(
        [&] { return readProgress(progressPath, saved) && saved.easyHandles.size() > connections; },
        std::chrono::seconds(20)))
        << "no save showed a split";
    ASSERT_TRUE(helper.kill()) << "the helper finished before it could be killed";
    ASSERT_TRUE(readProgress(progressPath, saved));
    ASSERT_EQ(layoutFault(saved), "");
    test::spinFor(std::chrono::milliseconds(300)); // nginx logs a response when it has ended
    const size_t killedRun = requestedStarts().size();

    auto resumed = CURLRemoteFile::createWithBundleFile(QUrl::fromLocalFile(bundle()));
    ASSERT_EQ(resumed->currentState(), RF_INIT);
    EXPECT_LE(resumed->requestedPartitions(), connections);
    ASSERT_TRUE(test::makeReady(resumed));
    std::set<qint64> continuations;
    for (const CurlEasyPtr& range : resumed->easyHandles())
        if (range->bytesLeft() > 0)
            continuations.insert(range->currentOffset());
    ASSERT_TRUE(test::download(resumed)) << resumed->error().localizedDescription().toStdString();
    EXPECT_EQ(test::sha256OfFile(resumed->finalFilePath().toLocalFile()), test::expectedSha256("64MiB.bin"));
    // Every unfinished range went on from its saved offset; nothing before a saved offset was
    // asked for again.
    ASSERT_TRUE(
        test::spinUntil([&] { return requestedStarts().size() >= killedRun + continuations.size(); }));
    const std::vector<qint64> all = requestedStarts();
    const std::set<qint64> resumedRun(all.begin() + static_cast<std::ptrdiff_t>(killedRun), all.end());
    for (qint64 offset : continuations)
        EXPECT_TRUE(resumedRun.count(offset)) << "no request continued at " << offset;
    for (qint64 start : resumedRun) {
        bool unsaved = false;
        for (const CurlEasyPtr& range : saved.easyHandles)
            unsaved = unsaved || (start >= range->currentOffset() && start < range->upperBound());
        EXPECT_TRUE(unsaved) << "the resumed run asked again for saved bytes at " << start;
    }
}

} // namespace
