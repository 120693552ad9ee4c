/*
 * Checks what removing a download bundle deletes and which error it reports when the folder stays.
 * Each test builds its folders in a fresh temporary directory, calls removeBundle, and then
 * compares the disk with what was expected.
 */
#include "engine/BundleFiles.h"

#include "common/ErrorDomains.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plovik;

namespace {

// A failed ASSERT here ends only this helper; the calling test goes on with the failure recorded.
// The file is closed when it goes out of scope, so its bytes are written out before the caller
// continues.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// What a bundle holds before its removal, and what the removal must leave: only the download's own
// files and the folder itself go, and a folder that keeps anything else stays with the reason.
TEST(BundleFiles, RemovingABundleTakesOnlyItsOwnFilesAndTellsWhyAFolderStays) {
    struct Case {
        const char* what;
        QStringList files;
        bool removed;
        int code; // the POSIX code of the error when it stays
        QStringList kept;
    };
    // The last two cases differ in their error. With data beside notes.txt, data goes and the
    // folder is then not empty: ENOTEMPTY. With notes.txt alone there was nothing of a download to
    // remove: ENOENT.
    const Case cases[] = {
        {"data and progress", {"data", "progress"}, true, 0, {}},
        {"a progress file left half written", {"data", "progress.tmp1"}, true, 0, {}},
        {"a file of someone else beside the data", {"data", "notes.txt"}, false, ENOTEMPTY, {"notes.txt"}},
        {"no file of a download", {"notes.txt"}, false, ENOENT, {"notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("file.bin.pkdownload"));
        ASSERT_TRUE(QDir().mkdir(bundle));
        for (const QString& name : c.files)
            writeFile(bundle + QLatin1Char('/') + name, "bytes");
        Error error;
        EXPECT_EQ(BundleFiles::removeBundle(bundle, &error), c.removed);
        EXPECT_EQ(QFileInfo::exists(bundle), !c.removed);
        if (!c.removed) {
            EXPECT_TRUE(error.is(ErrorDomain::posix(), c.code)) << error.description().toStdString();
            EXPECT_EQ(QDir(bundle).entryList(QDir::Files), c.kept);
        }
    }
}

TEST(BundleFiles, ALinkWhereTheBundleBelongsIsNotFollowedToRemoveAnything) {
    QTemporaryDir folder;
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    writeFile(elsewhere + QStringLiteral("/data"), "not the download's");
    const QString bundle = folder.filePath(QStringLiteral("file.bin.pkdownload"));
    // Followed, the link would look like a bundle holding a data file. Removal must judge the link
    // itself, which is not a folder, hence ENOTDIR.
    ASSERT_TRUE(QFile::link(elsewhere, bundle));
    Error error;
    EXPECT_FALSE(BundleFiles::removeBundle(bundle, &error));
    EXPECT_TRUE(error.is(ErrorDomain::posix(), ENOTDIR)) << error.description().toStdString();
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/data")));
}

} // namespace
