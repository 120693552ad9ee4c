#include "engine/MemoryDataFile.h"
#include "engine/PosixDataFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plovik;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same writes on disk and in memory: nothing at or past the end is written.
TEST(DataFile, WritesAreClippedToTheirEndOnDiskAndInMemory) {
    QTemporaryDir dir;
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    std::unique_ptr<DataFile> disk = PosixDataFile::openInFolder(folder, "data");
    ::close(folder);
    ASSERT_TRUE(disk);
    MemoryDataFile memory;
    struct Case {
        QByteArray block;
        qint64 location;
        qint64 end;
        qint64 taken;
    };
    const QList<Case> cases{
        {"abcd", 0, 0, 4}, // no end
        {"efgh", 4, 6, 2}, // crosses the end: cut there
        {"ijkl", 6, 6, 0}, // starts at the end
        {"mnop", 9, 6, 0}, // starts past it
        {"qr", 2, 10, 2},  // inside
    };
    for (DataFile* file : {static_cast<DataFile*>(disk.get()), static_cast<DataFile*>(&memory)}) {
        for (const Case& c : cases)
            EXPECT_EQ(file->writeAt(c.block, c.location, c.end), c.taken) << c.block.constData();
        EXPECT_EQ(file->size(), 6);
        EXPECT_TRUE(file->flush());
        EXPECT_TRUE(file->truncate(3));
        EXPECT_EQ(file->size(), 3);
    }
    EXPECT_EQ(memory.bytes(), QByteArray("abq"));
    EXPECT_EQ(memory.flushCount(), 1);
    disk.reset();
    EXPECT_EQ(readAll(dir.filePath("data")), QByteArray("abq"));
}

// Space set aside for the whole file, as a resumed download does it: the bytes already there stay,
// the file shows only what was written, and what is written later lands where it belongs.
TEST(DataFile, ReservedSpaceNeitherChangesTheSizeNorTheBytes) {
    QTemporaryDir dir;
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    std::unique_ptr<DataFile> disk = PosixDataFile::openInFolder(folder, "data");
    ::close(folder);
    ASSERT_TRUE(disk);
    constexpr qint64 whole = 4 * 1024 * 1024;
    ASSERT_EQ(disk->writeAt("head", 0, whole), 4);
    ASSERT_EQ(disk->writeAt("tail", whole / 2, whole), 4);
    if (!disk->reserve(whole))
        GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " sets no space aside";
    EXPECT_EQ(disk->size(), whole / 2 + 4);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("data")).constData(), &info), 0);
    EXPECT_GE(static_cast<qint64>(info.st_blocks) * 512, whole);
    ASSERT_EQ(disk->writeAt("end!", whole - 4, whole), 4);
    EXPECT_EQ(disk->size(), whole);
    disk.reset();
    const QByteArray bytes = readAll(dir.filePath("data"));
    ASSERT_EQ(bytes.size(), whole);
    EXPECT_EQ(bytes.left(4), QByteArray("head"));
    EXPECT_EQ(bytes.mid(whole / 2, 4), QByteArray("tail"));
    EXPECT_EQ(bytes.right(4), QByteArray("end!"));
    EXPECT_EQ(bytes.mid(4, whole / 2 - 4), QByteArray(whole / 2 - 4, '\0'));
}

TEST(DataFile, ALinkOrAFolderIsNeverOpenedAsTheDataFile) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    ASSERT_TRUE(QFile::link(victim, dir.filePath("data")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    Error error;
    EXPECT_FALSE(PosixDataFile::openInFolder(folder, "data", &error));
    EXPECT_EQ(error.code(), ELOOP);
    EXPECT_FALSE(PosixDataFile::openInFolder(folder, "folder", &error));
    ::close(folder);
    EXPECT_EQ(readAll(victim), QByteArray("keep"));
}

} // namespace
