/*
 * Runs whole downloads against the SFTP test server, with a password, with key pairs, and with
 * logins or host keys that must be refused. Each test creates a CURLRemoteFile, hands its
 * credentials to makeReady, and only goes on to the transfer if that step succeeds. The key folder
 * setting and the known hosts file are not tied to one download, so the fixture sets them up and
 * puts them back around each test.
 */
#include "common/ErrorDomains.h"
#include "engine/CURLRemoteFile.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

using namespace plovik;
using test::TestServers;

namespace {

class SftpTest : public testing::Test {
protected:
    test::TempDir folder;

    void SetUp() override { test::trustTestServers(); }
    void TearDown() override {
        // The bookmark is kept in the standard defaults and outlives the fixture; left there, it
        // could give a later password test a key as well.
        UserDefaults::standard().remove(SettingsKey::sshDirectoryBookmark());
        test::trustTestServers();
    }

    static QUrl url(const QString& name) {
        return QUrl(TestServers::value("SFTP_BASE") + TestServers::value("SFTP_HOME") + QStringLiteral("/") +
                    name);
    }
    static PKAuthTokenPtr token(const QString& password) {
        return PKAuthToken::create(QStringLiteral("sftp://127.0.0.1"), TestServers::value("SFTP_USER"),
                                   password);
    }
    // The assertion returns from this helper only, so a calling test runs on after a failure here.
    static void useKeyFolder(const char* key) {
        const QByteArray bookmark = Bookmark::bookmarkData(QUrl::fromLocalFile(TestServers::value(key)),
                                                           Bookmark::CreationWithSecurityScope);
        ASSERT_FALSE(bookmark.isEmpty());
        UserDefaults::standard().setObject(SettingsKey::sshDirectoryBookmark(), bookmark);
    }

    void expectDownload(const PKAuthTokenPtr& credentials, quint64 connections = 4) {
        // A folder of its own for each call: the key test downloads the same file twice, and the
        // second run must not find the first one's result.
        test::TempDir target;
        auto download = CURLRemoteFile::create(url(QStringLiteral("1MiB-plus-7.bin")), connections,
                                               QUrl::fromLocalFile(target.path()));
        Error error;
        ASSERT_TRUE(test::makeReady(download, &error, credentials))
            << error.localizedDescription().toStdString();
        EXPECT_TRUE(download->supportsMultipartDownloads());
        EXPECT_EQ(download->easyHandles().size(), connections);
        ASSERT_TRUE(test::download(download)) << download->error().localizedDescription().toStdString();
        EXPECT_EQ(test::sha256OfFile(download->finalFilePath().toLocalFile()),
                  test::expectedSha256(QStringLiteral("1MiB-plus-7.bin")));
    }
};

} // namespace

TEST_F(SftpTest, PasswordLogin) {
    expectDownload(token(TestServers::value("SFTP_PASSWORD")));
}

TEST_F(SftpTest, KeyPairsFromTheKeyFolder) {
    for (const char* keys : {"SFTP_ED25519_KEY_DIR", "SFTP_KEY_DIR"}) {
        SCOPED_TRACE(keys);
        useKeyFolder(keys);
        // With an empty password the login rests on the key, so the token must have picked one up
        // from the bookmarked folder.
        ASSERT_FALSE(token(QString())->privKey().isEmpty());
        expectDownload(token(QString()), 2);
    }
}

// The refusal comes from makeReady, before any transfer, as the record's own authentication error
// rather than a curl code.
TEST_F(SftpTest, WrongPasswordAsksForCredentials) {
    auto download =
        CURLRemoteFile::create(url(QStringLiteral("100KiB.bin")), 1, QUrl::fromLocalFile(folder.path()));
    Error error;
    EXPECT_FALSE(test::makeReady(download, &error, token(QStringLiteral("wrong"))));
    EXPECT_TRUE(error.is(ErrorDomain::remoteFile(), RemoteFileErrorCode::kRemoteFileAuthentication))
        << error.code();
}

TEST_F(SftpTest, UnknownOrChangedHostKeyIsRefusedWithAWayToTrustIt) {
    struct Case {
        const char* knownHosts;
        const char* says;
    };
    for (const Case& c :
         {Case{"SFTP_EMPTY_KNOWN_HOSTS", "is not known"}, Case{"SFTP_WRONG_KNOWN_HOSTS", "has changed"}}) {
        SCOPED_TRACE(c.knownHosts);
        CurlEasy::setKnownHostsFile(TestServers::value(c.knownHosts));
        auto download =
            CURLRemoteFile::create(url(QStringLiteral("100KiB.bin")), 1, QUrl::fromLocalFile(folder.path()));
        Error error;
        // The password is the right one, which leaves the host key as the only reason to fail.
        EXPECT_FALSE(test::makeReady(download, &error, token(TestServers::value("SFTP_PASSWORD"))));
        EXPECT_TRUE(error.is(ErrorDomain::curlEasy(), CURLE_PEER_FAILED_VERIFICATION)) << error.code();
        EXPECT_TRUE(error.description().contains(QLatin1String(c.says))) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(QStringLiteral("ssh"))) << "it says how to trust the host";
        // Both cases use the same folder and file name, so a bundle left by the first would be met
        // by the second.
        EXPECT_FALSE(download->bundleExists());
    }
}
