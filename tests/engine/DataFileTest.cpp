/*
 * Checks that data files on disk and in memory clip writes alike, how disk space is reserved, and
 * which directory entries are refused. Each test works in its own temporary folder and opens the
 * disk file by name relative to a folder descriptor. Contents are then read back by path,
 * independently of the object that wrote them, while allocated space is measured apart from file
 * size.
 */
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
    // A file that can't be opened reads as empty; callers compare with non-empty content, so that
    // still fails the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns null if the folder can't be opened. The folder descriptor is closed before the file is
// returned, so later writes go through the file alone.
std::unique_ptr<DataFile> openDataFileIn(const QTemporaryDir& dir) {
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return nullptr;
    std::unique_ptr<DataFile> file = PosixDataFile::openInFolder(folder, "data");
    ::close(folder);
    return file;
}

// The same writes on disk and in memory: nothing at or past the end is written.
TEST(DataFile, WritesAreClippedToTheirEndOnDiskAndInMemory) {
    QTemporaryDir dir;
    std::unique_ptr<DataFile> disk = openDataFileIn(dir);
    ASSERT_TRUE(disk);
    MemoryDataFile memory;
    struct Case {
        QByteArray block;
        qint64 location;
        qint64 end;
        qint64 taken;
    };
    // Order matters, as the writes overlap: "abcd", then "ef" at 4, then "qr" over offsets 2 and 3
    // leave "abqref", six bytes, which truncating to 3 cuts to "abq".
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

// Tries a real reservation on a throwaway file, since support depends on the file system; failing
// to create that file also counts as no support.
bool fileSystemSetsSpaceAside(const QTemporaryDir& dir) {
    const int fd = ::open(QFile::encodeName(dir.filePath("probe")).constData(), O_WRONLY | O_CREAT, 0600);
    const bool sets = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    if (fd >= 0)
        ::close(fd);
    QFile::remove(dir.filePath("probe"));
    return sets;
}

qint64 spaceTaken(const QString& path) {
    struct stat info {};
    // st_blocks counts 512-byte units whatever the file system's block size, and includes space
    // reserved past the file's end.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<qint64>(info.st_blocks) * 512
                                                                   : -1;
}

// Space is set aside a stretch at a time, as writes reach each stretch's start: never for the
// whole announced size at once, never shown in the file's size, never over a byte written.
TEST(DataFile, SpaceIsSetAsideStretchByStretchAsWritesReachIt) {
    QTemporaryDir dir;
    if (!fileSystemSetsSpaceAside(dir))
        GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " sets no space aside";
    std::unique_ptr<DataFile> disk = openDataFileIn(dir);
    ASSERT_TRUE(disk);
    constexpr qint64 step = PosixDataFile::reserveStep;
    constexpr qint64 announced = 64 * step;
    ASSERT_EQ(disk->writeAt("head", 0, announced), 4);                // reaches the first stretch
    ASSERT_EQ(disk->writeAt("inside", 3 * step + 10, announced), 6);  // starts no stretch
    // Four bytes fall before 5 * step and four after, so the write touches the sixth stretch's
    // first byte and the size becomes 5 * step + 4.
    ASSERT_EQ(disk->writeAt("crossing", 5 * step - 4, announced), 8); // reaches the sixth
    EXPECT_EQ(disk->size(), 5 * step + 4);
    const qint64 taken = spaceTaken(dir.filePath("data"));
    // The first and sixth stretches are reserved whole; "inside" adds only the blocks it touches,
    // so the total stays below three.
    EXPECT_GE(taken, 2 * step);
    EXPECT_LT(taken, 3 * step);
    disk.reset();
    const QByteArray bytes = readAll(dir.filePath("data"));
    ASSERT_EQ(bytes.size(), 5 * step + 4);
    EXPECT_EQ(bytes.left(4), QByteArray("head"));
    EXPECT_EQ(bytes.mid(3 * step + 10, 6), QByteArray("inside"));
    EXPECT_EQ(bytes.right(8), QByteArray("crossing"));
    // The gap between "head" and "inside", from 4 to 3 * step + 10, must read as zeros, whether
    // reserved or not.
    EXPECT_EQ(bytes.mid(4, 3 * step + 6).count('\0'), 3 * step + 6);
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
    // ELOOP is what open() reports for a symbolic link under O_NOFOLLOW.
    EXPECT_EQ(error.code(), ELOOP);
    EXPECT_FALSE(PosixDataFile::openInFolder(folder, "folder", &error));
    ::close(folder);
    EXPECT_EQ(readAll(victim), QByteArray("keep"));
}

} // namespace
