#include "cookies/PersistentCookieJar.h"

#include "cookies/CookieFileFormat.h"
#include "engine/PrivateFile.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plovik;

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      const QDateTime& expires = now.addDays(1)) {
    QNetworkCookie made(name, value);
    made.setDomain(domain);
    made.setPath(QStringLiteral("/"));
    if (expires.isValid())
        made.setExpirationDate(expires);
    return made;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(qPrintable(path), &status) == 0 ? status.st_mode : 0;
}

} // namespace

// Whatever a cookie holds comes back as it was; only cookies that outlive the session are written.
TEST(CookieFileFormat, KeepsEveryAttributeOfTheCookiesThatOutliveTheSession) {
    QNetworkCookie secure =
        cookie("id", "a;b c%\xff\"", QStringLiteral("shop.example"), now.addMSecs(1234567));
    secure.setPath(QStringLiteral("/account"));
    secure.setSecure(true);
    secure.setHttpOnly(true);
    secure.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    QNetworkCookie wide = cookie("lang", "", QStringLiteral(".example.org"));
    wide.setSameSitePolicy(QNetworkCookie::SameSite::None);
    const QList<QNetworkCookie> kept{secure, wide};
    const QList<QNetworkCookie> notKept{
        cookie("session", "s", QStringLiteral("example.org"), QDateTime()),
        cookie("expired", "e", QStringLiteral("example.org"), now.addSecs(-1)),
        cookie("due", "d", QStringLiteral("example.org"), now)};

    const QByteArray file = CookieFileFormat::encode(kept + notKept, now);
    QList<QNetworkCookie> read;
    ASSERT_TRUE(CookieFileFormat::decode(file, now, read));
    ASSERT_EQ(read.size(), 2);
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(kept[index].name().toStdString());
        EXPECT_EQ(read[index], kept[index]);
        EXPECT_EQ(read[index].expirationDate(), kept[index].expirationDate());
        EXPECT_EQ(read[index].isHttpOnly(), kept[index].isHttpOnly());
        EXPECT_EQ(read[index].sameSitePolicy(), kept[index].sameSitePolicy());
    }
    EXPECT_FALSE(file.contains("session"));
}

// A file that is no cookie file is an error; entries that are no whole cookie, and those that
// expired since they were written, are left out.
TEST(CookieFileFormat, LeavesOutWhatIsNoLivingCookie) {
    QList<QNetworkCookie> read;
    for (const QByteArray& broken :
         {QByteArray(), QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"cookies":{}})")}) {
        SCOPED_TRACE(broken.toStdString());
        Error error;
        EXPECT_FALSE(CookieFileFormat::decode(broken, now, read, &error));
        EXPECT_FALSE(error.isNull());
    }
    const qint64 later = now.addDays(1).toMSecsSinceEpoch();
    const QByteArray file =
        QStringLiteral(R"({"cookies":[)"
                       R"({"domain":"a.example","path":"/","name":"good","value":"1","expires":%1},)"
                       R"({"domain":"a.example","path":"/","name":"old","value":"1","expires":%2},)"
                       R"({"domain":"a.example","path":"/","name":"","value":"1","expires":%1},)"
                       R"({"domain":"","path":"/","name":"nodomain","value":"1","expires":%1},)"
                       R"({"domain":"a.example","path":"","name":"nopath","value":"1","expires":%1},)"
                       R"({"domain":"a.example","path":"/","name":"noexpiry","value":"1"},)"
                       R"("text",7,null]})")
            .arg(later)
            .arg(now.toMSecsSinceEpoch() - 1)
            .toUtf8();
    ASSERT_TRUE(CookieFileFormat::decode(file, now, read));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].name(), QByteArray("good"));
}

// A change of a lasting cookie is written at the next turn of the event loop into a private file
// that the next start reads; a session cookie's change writes nothing.
TEST(PersistentCookieJar, SavesLastingCookiesForTheNextStart) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("plovik/cookies.json"));
    const QDateTime tomorrow = QDateTime::currentDateTimeUtc().addDays(1);
    {
        PersistentCookieJar jar(path);
        ASSERT_TRUE(jar.load());
        EXPECT_TRUE(jar.cookies().isEmpty());
        jar.insertCookie(cookie("session", "s", QStringLiteral("example.org"), QDateTime()));
        test::spinFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(QFile::exists(path));

        jar.insertCookie(cookie("kept", "k", QStringLiteral("example.org"), tomorrow));
        jar.insertCookie(cookie("dropped", "d", QStringLiteral("example.org"), tomorrow));
        ASSERT_TRUE(test::spinUntil([&] { return contentOf(path).contains("dropped"); }));
        EXPECT_EQ(modeOf(dir.file(QStringLiteral("plovik"))) & 07777, 0700u);
        EXPECT_EQ(modeOf(path) & 07777, 0600u);

        jar.deleteCookie(cookie("dropped", "", QStringLiteral("example.org")));
        EXPECT_TRUE(test::spinUntil([&] { return !contentOf(path).contains("dropped"); }));
        // Set again as it is, a cookie is not written again.
        const QByteArray before = contentOf(path);
        QFile::remove(path);
        jar.insertCookie(cookie("kept", "k", QStringLiteral("example.org"), tomorrow));
        test::spinFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(QFile::exists(path));
        QFile restored(path);
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(before);
    }
    PersistentCookieJar started(path);
    ASSERT_TRUE(started.load());
    ASSERT_EQ(started.cookies().size(), 1);
    EXPECT_EQ(started.cookies()[0].name(), QByteArray("kept"));
    EXPECT_EQ(started.cookiesForUrl(QUrl(QStringLiteral("http://example.org/x"))).size(), 1);
}

// A symbolic link where the file or its folder belongs is never followed: reading refuses it, and
// writing replaces a link at the file's place with the file (the link's target stays as it was).
TEST(PrivateFile, FollowsNoLinkAndStaysPrivate) {
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("elsewhere"));
    QDir().mkpath(target);
    QFile targetFile(target + QStringLiteral("/cookies.json"));
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("theirs");
    targetFile.close();

    const QString ownFolder = dir.file(QStringLiteral("own"));
    QDir().mkpath(ownFolder);
    ASSERT_EQ(::symlink(qPrintable(target + QStringLiteral("/cookies.json")),
                        qPrintable(ownFolder + "/cookies.json")),
              0);
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(dir.file(QStringLiteral("linked")))), 0);

    QByteArray bytes;
    bool exists = true;
    for (const QString& path :
         {ownFolder + QStringLiteral("/cookies.json"), dir.file(QStringLiteral("linked/cookies.json"))}) {
        SCOPED_TRACE(path.toStdString());
        Error error;
        EXPECT_FALSE(PrivateFile(path).read(bytes, exists, &error));
        EXPECT_EQ(error.code(), ELOOP);
        EXPECT_TRUE(bytes.isEmpty());
    }
    Error error;
    EXPECT_FALSE(PrivateFile(dir.file(QStringLiteral("linked/cookies.json"))).replace("ours", &error));
    EXPECT_EQ(error.code(), ELOOP);

    const mode_t mask = ::umask(0);
    const PrivateFile own(ownFolder + QStringLiteral("/cookies.json"));
    EXPECT_TRUE(own.replace("ours"));
    ::umask(mask);
    EXPECT_EQ(contentOf(target + QStringLiteral("/cookies.json")), QByteArray("theirs"));
    EXPECT_TRUE(S_ISREG(modeOf(own.path())));
    EXPECT_EQ(modeOf(own.path()) & 07777, 0600u);
    ASSERT_TRUE(own.read(bytes, exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(bytes, QByteArray("ours"));
    EXPECT_EQ(QDir(ownFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("cookies.json")});

    // A file another user put there is not taken for ours.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(qPrintable(own.path()), 65534, 65534), 0);
        EXPECT_FALSE(own.read(bytes, exists, &error));
        EXPECT_EQ(error.code(), EPERM);
    }
    ASSERT_TRUE(PrivateFile(dir.file(QStringLiteral("missing/cookies.json"))).read(bytes, exists));
    EXPECT_FALSE(exists);
}
