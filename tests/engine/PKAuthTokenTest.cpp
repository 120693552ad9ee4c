/*
 * Checks the strings an authentication token hands out and how it finds an SSH key pair in the
 * folder the settings point to. The key tests put empty files into the fixture's temporary folder,
 * store that folder's bookmark in the shared settings, and then read the paths from a new token.
 */
#include "credentials/PKAuthToken.h"

#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

class PKAuthTokenTest : public testing::Test {
protected:
    test::TempDir keys;

    // The bookmark is process-wide and would otherwise point later tests at a deleted folder.
    void TearDown() override { UserDefaults::standard().remove(SettingsKey::sshDirectoryBookmark()); }

    // The file stays empty, so these tests depend on names and not on key contents. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    void touch(const QString& name) {
        QFile file(keys.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void chooseKeyFolder() {
        UserDefaults::standard().setObject(SettingsKey::sshDirectoryBookmark(),
                                           Bookmark::bookmarkData(QUrl::fromLocalFile(keys.path())));
    }
};

} // namespace

TEST_F(PKAuthTokenTest, UnsetNamesReadAsEmptyStrings) {
    PKAuthToken token(QStringLiteral("sftp://host"), QString(), QString());
    // A null QString compares equal to an empty one, so the comparison below could not tell them
    // apart.
    EXPECT_FALSE(token.username().isNull());
    EXPECT_EQ(token.username(), QStringLiteral(""));
    EXPECT_FALSE(token.password().isNull());
    token.setPassword(QStringLiteral("secret"));
    EXPECT_EQ(token.password(), QStringLiteral("secret"));
    EXPECT_EQ(token.service(), QStringLiteral("sftp://host"));
}

TEST_F(PKAuthTokenTest, NoKeyFolderMeansNoKeyPair) {
    // Stored explicitly, so the result does not depend on what an unset bookmark reads as.
    UserDefaults::standard().setObject(SettingsKey::sshDirectoryBookmark(), QByteArray());
    PKAuthToken token({}, {}, {});
    EXPECT_TRUE(token.sshDir().isEmpty());
    EXPECT_TRUE(token.privKey().isEmpty());
    EXPECT_TRUE(token.pubKey().isEmpty());
}

TEST_F(PKAuthTokenTest, KeyPairIsFoundInTheChosenFolder) {
    touch(QStringLiteral("id_rsa"));
    touch(QStringLiteral("id_rsa.pub"));
    // A decoy: it begins like a key name but must not be taken for either half of the pair.
    touch(QStringLiteral("id_rsa_backup"));
    chooseKeyFolder();
    PKAuthToken token({}, {}, {});
    EXPECT_EQ(token.sshDir().toLocalFile(), keys.path());
    EXPECT_EQ(token.privKey().toLocalFile(), keys.file(QStringLiteral("id_rsa")));
    EXPECT_EQ(token.pubKey().toLocalFile(), keys.file(QStringLiteral("id_rsa.pub")));
}

TEST_F(PKAuthTokenTest, OnlyAPublicKeyIsNoPair) {
    touch(QStringLiteral("id_rsa.pub"));
    chooseKeyFolder();
    EXPECT_TRUE(PKAuthToken({}, {}, {}).privKey().isEmpty());
}

TEST_F(PKAuthTokenTest, NewerKeyTypesStandInWithoutTheClassicNames) {
    touch(QStringLiteral("id_ed25519"));
    chooseKeyFolder();
    // No public file was made here, so the private key is reported without one, whereas a public
    // key alone gives no private key.
    EXPECT_EQ(PKAuthToken({}, {}, {}).privKey().toLocalFile(), keys.file(QStringLiteral("id_ed25519")));
    touch(QStringLiteral("id_dsa"));
    EXPECT_EQ(PKAuthToken({}, {}, {}).privKey().toLocalFile(), keys.file(QStringLiteral("id_dsa")))
        << "recomputed on every read; the classic names come first";
}
