/*
 * Checks the panel that hashes a finished download and compares the digest with a published one,
 * using files of random bytes and the digests that md5sum, sha1sum and sha256sum give for them.
 * Those tools must therefore be installed. Hashing goes on in the background on a shared queue, so
 * after a click or a typed digest the tests turn the event loop until the controller has a result
 * or is idle, and only then read the widgets.
 */
#include "app/info/FileHashPanel.h"

#include "app/queue/DownloadListModel.h"
#include "common/SerialQueue.h"
#include "tests/app/WindowFixture.h"
#include "window/PKFileHashController.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

namespace plovik {
namespace {

class FileHashPanelTest : public test::WindowFixture {
protected:
    // A finished download whose file holds size random bytes.
    RemoteFilePtr finishedDownload(const QString& name, qint64 size) {
        QFile out(dir.file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        // Counts in whole blocks of 1 MiB and trims the last write: a size of 1.5 MiB would take
        // two rounds, the second writing half a block.
        for (qint64 written = 0; written < size; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            out.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
        out.close();
        return record(name, RF_SUCCEEDED);
    }
    // The digest a command-line tool gives for the file.
    static QString toolDigest(const QString& tool, const QString& path) {
        QProcess process;
        process.start(tool, {path});
        EXPECT_TRUE(process.waitForFinished(60000));
        // The tools print the digest, then spaces and the path, so the text before the first space
        // is the digest.
        return QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
    }
    // Needs a panel that shows no digest yet: a click on a finished one only clears it, and a
    // digest left over would end the wait at once.
    static void computeWith(FileHashPanel& panel, const QString& algorithm) {
        panel.algorithmMenu()->setCurrentText(algorithm);
        QTest::mouseClick(panel.computeButton(), Qt::LeftButton);
        EXPECT_FALSE(panel.computeButton()->isEnabled()) << "disabled while computing";
        EXPECT_TRUE(test::spinUntil([&] { return panel.controller().computedHash().has_value(); },
                                    std::chrono::seconds(60)));
    }
};

TEST_F(FileHashPanelTest, DigestsOfA64MiBFileMatchTheCommandLineTools) {
    const RemoteFilePtr file = finishedDownload(QStringLiteral("big.bin"), 64LL << 20);
    const QString path = file->finalFilePath().toLocalFile();
    FileHashPanel panel(file);
    EXPECT_EQ(panel.computeButton()->text(), QStringLiteral("Compute"));
    computeWith(panel, QStringLiteral("MD5"));
    EXPECT_EQ(panel.digestField()->text(), toolDigest(QStringLiteral("md5sum"), path));
    EXPECT_EQ(panel.computeButton()->text(), QStringLiteral("Done"));
    EXPECT_EQ(panel.controller().percentComplete(), 100.0);

    // On "Done" the button resets the panel instead of hashing again, which makes it ready for the
    // second algorithm.
    QTest::mouseClick(panel.computeButton(), Qt::LeftButton);
    EXPECT_EQ(panel.computeButton()->text(), QStringLiteral("Compute"));
    EXPECT_TRUE(panel.digestField()->text().isEmpty());
    computeWith(panel, QStringLiteral("SHA1"));
    EXPECT_EQ(panel.digestField()->text(), toolDigest(QStringLiteral("sha1sum"), path));
}

TEST_F(FileHashPanelTest, APublishedDigestIsToldApartByLengthAndCompared) {
    const RemoteFilePtr file = finishedDownload(QStringLiteral("small.bin"), 3 << 20);
    const QString path = file->finalFilePath().toLocalFile();
    FileHashPanel panel(file);
    const auto verdictFor = [&](const QString& published) {
        panel.publishedField()->setText(published);
        // Ends at once where the text starts no hashing. The short spin after it handles events
        // still queued when the computing stops.
        test::spinUntil([&] { return !panel.controller().isComputing(); }, std::chrono::seconds(30));
        test::spinFor(std::chrono::milliseconds(5));
        return panel.controller().verdict();
    };
    using Verdict = PKFileHashController::Verdict;
    const QString sha256 = toolDigest(QStringLiteral("sha256sum"), path);
    QString wrong = sha256;
    // Changes one digit and keeps the length, so the text is still a SHA-256 digest and must be
    // compared, not rejected as malformed.
    wrong[0] = wrong[0] == u'0' ? u'1' : u'0';
    struct Case {
        QString published;
        Verdict verdict;
    };
    // The length picks the algorithm: 32 hex digits for MD5, 40 for SHA-1, 64 for SHA-256. Upper
    // case and trailing spaces must not matter. The empty text comes last because the label is
    // expected to be empty after the loop.
    for (const Case& c :
         {Case{sha256.toUpper() + QStringLiteral("  "), Verdict::Matches}, Case{wrong, Verdict::DoesNotMatch},
          Case{toolDigest(QStringLiteral("md5sum"), path), Verdict::Matches},
          Case{toolDigest(QStringLiteral("sha1sum"), path), Verdict::Matches},
          Case{QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), Verdict::DoesNotMatch},
          Case{QStringLiteral("not a digest"), Verdict::NotADigest}, Case{QString(), Verdict::None}})
        EXPECT_EQ(verdictFor(c.published), c.verdict) << c.published.toStdString();
    EXPECT_TRUE(panel.verdictLabel()->text().isEmpty());
    verdictFor(sha256);
    EXPECT_EQ(panel.verdictLabel()->text(), QStringLiteral("✔ The file matches the published SHA-256."));
}

TEST_F(FileHashPanelTest, ClosingMidwayLeavesNoDigestAndStopsTheWork) {
    // Large enough for the hashing to be still under way when the panel closes right after the
    // click.
    const RemoteFilePtr file = finishedDownload(QStringLiteral("big.bin"), 64LL << 20);
    FileHashPanel panel(file);
    panel.algorithmMenu()->setCurrentText(QStringLiteral("SHA1"));
    QTest::mouseClick(panel.computeButton(), Qt::LeftButton);
    ASSERT_TRUE(panel.controller().isComputing());
    panel.willClose();
    // An empty job on the serial queue returns only once the hashing job ahead of it has left. The
    // spin then delivers anything that job posted, so a late digest would be seen by the checks
    // below.
    PKFileHashController::hashingQueue().sync([] {});
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(panel.controller().computedHash().has_value());
    EXPECT_FALSE(panel.controller().isComputing());
    // Had the job run on to the end before leaving the queue, the progress could have reached 100;
    // below 50 it broke off early.
    EXPECT_LT(panel.controller().percentComplete(), 50.0) << "the work went on after closing";
    EXPECT_EQ(panel.computeButton()->text(), QStringLiteral("Compute"));
}

TEST_F(FileHashPanelTest, OnlyAFinishedDownloadCanBeHashed) {
    // The opposite case, a succeeded download, is covered by the tests above, which click the
    // button.
    for (int state : {RF_INIT, RF_RUNNING, RF_PAUSED, RF_FAILED, RF_STOPPED}) {
        FileHashPanel panel(record(QStringLiteral("f%1").arg(state), state));
        EXPECT_FALSE(panel.computeButton()->isEnabled()) << state;
    }
}

} // namespace
} // namespace plovik
