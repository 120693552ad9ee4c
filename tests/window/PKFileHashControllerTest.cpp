#include "window/PKFileHashController.h"

#include "common/SerialQueue.h"
#include "engine/CURLRemoteFile.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace plovik {
namespace {

// Two panels asking at once share the one hashing queue: the second waits its turn and gets its
// own digest; a third, closed right after it asked, gets none and its file is not read through.
TEST(PKFileHashControllerTest, DigestsQueueOneAfterAnotherAndClosingDropsTheResult) {
    test::TempDir dir;
    const QByteArray bytes(12 << 20, 'p');
    QFile out(dir.file(QStringLiteral("f.bin")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const auto file = CURLRemoteFile::create(QUrl(QStringLiteral("http://127.0.0.1:9/f.bin")), 1,
                                             QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    file->setCurrentState(RF_SUCCEEDED);

    PKFileHashController md5(file), sha1(file), closed(file);
    md5.compute(QStringLiteral("MD5"));
    sha1.compute(QStringLiteral("SHA1"));
    closed.compute(QStringLiteral("SHA256"));
    EXPECT_FALSE(md5.isComputable());
    closed.willClose();
    ASSERT_TRUE(
        test::spinUntil([&] { return !md5.isComputing() && !sha1.isComputing() && !closed.isComputing(); },
                        std::chrono::seconds(30)));
    PKFileHashController::hashingQueue().sync([] {});
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(md5.computedHash(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(sha1.computedHash(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    EXPECT_EQ(closed.computedHash(), std::nullopt);
    EXPECT_LT(closed.percentComplete(), 100.0);
    EXPECT_EQ(md5.buttonTitle(), QStringLiteral("Done"));
    md5.compute(QStringLiteral("MD5"));
    EXPECT_EQ(md5.computedHash(), std::nullopt) << "Done dismisses the digest";
    EXPECT_EQ(md5.buttonTitle(), QStringLiteral("Compute"));
}

} // namespace
} // namespace plovik
