#include "window/EasyHandleRows.h"

#include <gtest/gtest.h>

namespace plovik {
namespace {

CurlEasyPtr handleRange(qint64 lower, qint64 upper, qint64 offset) {
    return CurlEasy::decoded(QUrl(QStringLiteral("http://127.0.0.1:9/file.bin")), lower, upper, offset);
}

// The range column of the rows, one "lower-upper" a row.
std::vector<std::string> rowRanges(const std::vector<CurlEasyPtr>& handles) {
    EasyHandleRows rows;
    rows.refresh(handles, 0);
    std::vector<std::string> texts;
    for (const EasyHandleRows::Row& row : rows.rows())
        texts.push_back(QString(row.range).replace(QStringLiteral(" – "), QStringLiteral("-")).toStdString());
    return texts;
}

using RangeTexts = std::vector<std::string>;

// One download of 300 bytes over two connections, step by step as its transfer goes: a row for
// each connection's latest range, and for each range still waiting for one.
TEST(EasyHandleRows, OneRowPerConnectionAndPerRangeStillWaiting) {
    const CurlEasyPtr a = handleRange(0, 100, 0), b = handleRange(100, 200, 100),
                      c = handleRange(200, 300, 200);
    std::vector<CurlEasyPtr> handles{a, b, c};
    EXPECT_EQ(rowRanges(handles), (RangeTexts{"0-100", "100-200", "200-300"})) << "before the transfer";

    a->setCarrier(0);
    b->setCarrier(1);
    EXPECT_EQ(rowRanges(handles), (RangeTexts{"0-100", "100-200", "200-300"})) << "c waits for a connection";

    // Connection 0 is done with a and takes c: a's row goes, c's is now connection 0's.
    const CurlEasyPtr aDone = handleRange(0, 100, 100);
    aDone->setCarrier(0);
    handles[0] = aDone;
    c->setCarrier(0);
    EXPECT_EQ(rowRanges(handles), (RangeTexts{"100-200", "200-300"}));

    // Connection 1 is done with b and takes the upper part of c, split off as d.
    const CurlEasyPtr bDone = handleRange(100, 200, 200);
    bDone->setCarrier(1);
    const CurlEasyPtr cCut = handleRange(200, 250, 220), d = handleRange(250, 300, 250);
    cCut->setCarrier(0);
    d->setCarrier(1);
    handles = {aDone, bDone, cCut, d};
    EXPECT_EQ(rowRanges(handles), (RangeTexts{"200-250", "250-300"}));

    // Both done: the two connections' last ranges stay, as done rows.
    const CurlEasyPtr cEnd = handleRange(200, 250, 250), dEnd = handleRange(250, 300, 300);
    cEnd->setCarrier(0);
    dEnd->setCarrier(1);
    EXPECT_EQ(rowRanges({aDone, bDone, cEnd, dEnd}), (RangeTexts{"200-250", "250-300"}));
}

TEST(EasyHandleRows, RangesDoneInAnEarlierAttemptOrPassHaveNoRow) {
    // Read back from a progress file: nothing carried yet, the first range done.
    const std::vector<CurlEasyPtr> resumed{handleRange(0, 100, 100), handleRange(100, 200, 150),
                                           handleRange(200, 300, 200)};
    EXPECT_EQ(rowRanges(resumed), (RangeTexts{"100-200", "200-300"}));

    // A second pass hands connection 0 the one range asked for again: the range connection 0
    // carried in the first pass is no longer its row, connection 1's done one still is.
    const CurlEasyPtr first = handleRange(0, 100, 100), second = handleRange(100, 200, 200),
                      again = handleRange(200, 300, 250);
    first->setCarrier(0);
    second->setCarrier(1);
    again->setCarrier(0);
    EXPECT_EQ(rowRanges({first, second, again}), (RangeTexts{"100-200", "200-300"}));

    // A download of unknown size is its one whole-file range, done or not.
    const CurlEasyPtr whole = handleRange(0, 0, 4096);
    EXPECT_EQ(rowRanges({whole}), (RangeTexts{"whole file"}));
    whole->setCarrier(0);
    EXPECT_EQ(rowRanges({whole}), (RangeTexts{"whole file"}));
}

} // namespace
} // namespace plovik
