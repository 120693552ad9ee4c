/*
 * Checks the arithmetic that turns an overall and a per-download byte rate into one connection's
 * share, then into a read buffer size and waiting times, and apart from that the parsing of
 * TYPE=DIGEST checksums. Downloads share one limits object, so a count changed through one part
 * shifts the share that another part reads next. The pacer is handed its time points, so ten
 * seconds of pacing run without sleeping. A rate of 0 means no limit throughout.
 */
#include "engine/ConnectionRateShare.h"
#include "engine/CurlEasy.h"
#include "engine/ExpectedDigest.h"
#include "engine/ReceivePacer.h"
#include "engine/TransferRateLimits.h"

#include <gtest/gtest.h>

namespace plovik {
namespace {

// 64-bit so that products such as 4000 * MiB, about 4.19 billion, do not overflow an int.
constexpr qint64 MiB = 1024 * 1024;

TEST(TransferRateLimits, EachConnectionGetsTheSmallerOfItsShares) {
    struct Case {
        qint64 overall;
        int all;
        qint64 perDownload;
        int mine;
        qint64 share;
    };
    const QList<Case> cases{
        {0, 10, 0, 10, 0},                  // no limit at all
        {20 * MiB, 10, 0, 10, 2 * MiB},     // the overall limit over every running connection
        {20 * MiB, 0, 0, 0, 20 * MiB},      // before any connection counts, the whole limit
        {0, 12, 8 * MiB, 4, 2 * MiB},       // the download's own limit over its connections only
        {20 * MiB, 20, 8 * MiB, 2, MiB},    // the overall share is the smaller one
        {20 * MiB, 4, 8 * MiB, 2, 4 * MiB}, // the download's share is the smaller one
        {10, 100, 0, 100, 1},               // never 0, which would mean no limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferRateLimits::connectionShare(c.overall, c.all, c.perDownload, c.mine), c.share)
            << c.overall << " over " << c.all << ", " << c.perDownload << " over " << c.mine;
}

// Two drivers of one download (each with its own part) and a driver of another download.
TEST(ConnectionRateShare, PartsCountTheirConnectionsUntilTheyEnd) {
    // Counts flow from part to download to limits, so these are declared in that order and
    // destroyed in reverse.
    TransferRateLimits limits;
    limits.setOverallLimit(12 * MiB);
    limits.setPerDownloadLimit(6 * MiB);
    ConnectionRateShare download(limits);
    ConnectionRateShare other(limits);
    // Held by pointer so that it can end in mid-test while the second part lives on.
    auto first = std::make_unique<ConnectionRateShare::Part>(download);
    ConnectionRateShare::Part second(download);
    ConnectionRateShare::Part elsewhere(other);
    first->setRunning(2);
    second.setRunning(1);
    EXPECT_EQ(download.runningConnections(), 3);
    EXPECT_EQ(first->perConnection(), 2 * MiB) << "6 MiB/s over this download's 3";
    elsewhere.setRunning(9);
    EXPECT_EQ(limits.runningConnections(), 12);
    EXPECT_EQ(second.perConnection(), MiB) << "12 MiB/s over all 12 is the smaller share";
    first.reset(); // a driver that ends gives its connections back
    EXPECT_EQ(download.runningConnections(), 1);
    EXPECT_EQ(limits.runningConnections(), 10);
    // Ten connections remain, so the overall share is 12582912 / 10 = 1258291 bytes, below the 6
    // MiB this download allows its single connection.
    EXPECT_EQ(second.perConnection(), 12 * MiB / 10);
    // The count replaces the earlier 9 instead of adding to it. One connection is left overall,
    // and 6 MiB is smaller than 12 MiB.
    elsewhere.setRunning(0);
    EXPECT_EQ(second.perConnection(), 6 * MiB);
}

TEST(CurlEasy, ALimitedTransferReadsNoMoreThanItsPacerHoldsAtOnce) {
    EXPECT_EQ(CurlEasy::receiveBufferSizeFor(0, true), 256 * 1024);
    EXPECT_EQ(CurlEasy::receiveBufferSizeFor(0, false), 16 * 1024);
    // A limited buffer holds a twentieth of a second's bytes, here 104857. At 1000 bytes/s that
    // would be 50, which is raised to 1024; at 4000 MiB/s it would be 200 MiB, which is cut to the
    // unlimited size.
    EXPECT_EQ(CurlEasy::receiveBufferSizeFor(2 * MiB, true), 2 * MiB / 20);
    EXPECT_EQ(CurlEasy::receiveBufferSizeFor(2 * MiB, true), ReceivePacer::capacityFor(2 * MiB));
    EXPECT_EQ(CurlEasy::receiveBufferSizeFor(1000, true), 1024) << "libcurl takes no smaller buffer";
    EXPECT_EQ(CurlEasy::receiveBufferSizeFor(4000 * MiB, false), 16 * 1024);
}

// Blocks offered as fast as the pacer allows: what it lets in over a span is the rate times the
// span, plus at most one block.
TEST(ReceivePacer, LetsInTheRateOverTime) {
    using namespace std::chrono;
    struct Case {
        qint64 rate;
        qint64 block;
    };
    for (const Case& c :
         QList<Case>{{100 * 1024, 1024}, {100 * 1024, 16 * 1024}, {2 * MiB, 100 * 1024}, {512, 1024}}) {
        ReceivePacer pacer;
        auto now = ReceivePacer::Clock::time_point() + hours(1);
        pacer.setRate(c.rate, now);
        const auto end = now + seconds(10);
        qint64 taken = 0;
        while (now < end) {
            if (pacer.mayReceive(now)) {
                pacer.received(c.block);
                taken += c.block;
                // Time stands still here, so further blocks may enter at the same instant until
                // the pacer refuses.
                continue;
            }
            const microseconds wait = pacer.untilReady(now);
            // A zero wait would leave the clock where it is and loop forever. The wait must not be
            // rounded down either: 102400 bytes at 2 MiB/s take 48828.125 microseconds, and a
            // truncated wait could end too early.
            ASSERT_GT(wait.count(), 0);
            now += wait;
            ASSERT_TRUE(pacer.mayReceive(now)) << "ready when it says";
        }
        const qint64 allowed = c.rate * 10;
        // One block of slack each way, because blocks are taken whole: at 512 bytes/s the
        // allowance is 5120, so 4096 to 6144 bytes pass.
        EXPECT_LE(taken, allowed + c.block) << c.rate << "/" << c.block;
        EXPECT_GE(taken, allowed - c.block) << c.rate << "/" << c.block;
    }
}

TEST(ReceivePacer, ANewRateKeepsTheDebtAndNoLimitLetsEverythingIn) {
    using namespace std::chrono;
    ReceivePacer pacer;
    const auto start = ReceivePacer::Clock::time_point() + hours(1);
    EXPECT_TRUE(pacer.mayReceive(start));
    pacer.setRate(1000, start);
    EXPECT_TRUE(pacer.mayReceive(start)) << "a fresh limit lets the first block in at once";
    pacer.received(2000); // two seconds ahead
    EXPECT_FALSE(pacer.mayReceive(start + milliseconds(900)));
    pacer.setRate(4000, start + milliseconds(1000)); // 1000 bytes paid, 1000 owed at four times the rate
    // The 1000 bytes still owed take 250 ms at the new rate, so the pacer opens at 1250 ms,
    // between these two checks.
    EXPECT_FALSE(pacer.mayReceive(start + milliseconds(1200)));
    EXPECT_TRUE(pacer.mayReceive(start + milliseconds(1300)));
    pacer.received(MiB);
    // At 4000 bytes/s this block would block reading for about 262 seconds; removing the limit
    // must lift that at the same instant.
    pacer.setRate(0, start + milliseconds(1300));
    EXPECT_TRUE(pacer.mayReceive(start + milliseconds(1300)));
    EXPECT_EQ(pacer.untilReady(start + milliseconds(1300)).count(), 0);
}

TEST(ExpectedDigest, ParsesTypeAndDigest) {
    // The digest of "test" in upper case: parsing ignores case, while the type name and hex text
    // come back in lower case.
    const QString sha256 = QStringLiteral("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
    const std::optional<ExpectedDigest> parsed = ExpectedDigest::parse("SHA-256=" + sha256);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->algorithm(), QCryptographicHash::Sha256);
    EXPECT_EQ(parsed->typeName(), "sha-256");
    EXPECT_EQ(parsed->hex(), sha256.toLower().toLatin1());
    EXPECT_TRUE(parsed->matches(QCryptographicHash::hash("test", QCryptographicHash::Sha256)));
    EXPECT_FALSE(parsed->matches(QCryptographicHash::hash("tesT", QCryptographicHash::Sha256)));

    const QList<std::pair<QString, QCryptographicHash::Algorithm>> types{
        {"md5=" + QString(32, u'a'), QCryptographicHash::Md5},
        {"sha-1=" + QString(40, u'b'), QCryptographicHash::Sha1},
        {"sha-224=" + QString(56, u'c'), QCryptographicHash::Sha224},
        {"sha-384=" + QString(96, u'd'), QCryptographicHash::Sha384},
        {"sha-512=" + QString(128, u'e'), QCryptographicHash::Sha512},
    };
    for (const auto& [text, algorithm] : types) {
        const std::optional<ExpectedDigest> digest = ExpectedDigest::parse(text);
        ASSERT_TRUE(digest) << text.toStdString();
        EXPECT_EQ(digest->algorithm(), algorithm) << text.toStdString();
    }

    // Each reason is only a part of the expected message. The type is checked by its exact name,
    // so "sha256" without the hyphen is refused although its 64 digits are valid.
    const QList<std::pair<QString, QString>> refused{
        {sha256, "TYPE=DIGEST"},
        {"sha256=" + sha256, "unknown checksum type \"sha256\""},
        {"crc32=" + sha256, "known: md5, sha-1"},
        {"sha-256=" + sha256.left(63), "64 hexadecimal digits"},
        {"sha-256=" + sha256.left(63) + "g", "64 hexadecimal digits"},
        {"md5=" + sha256, "32 hexadecimal digits"},
        {"sha-1=", "40 hexadecimal digits"},
    };
    for (const auto& [text, reason] : refused) {
        // Fresh for each row, so that a message left by an earlier row cannot satisfy the check.
        QString error;
        EXPECT_FALSE(ExpectedDigest::parse(text, &error)) << text.toStdString();
        EXPECT_TRUE(error.contains(reason)) << text.toStdString() << ": " << error.toStdString();
    }
}

} // namespace
} // namespace plovik
