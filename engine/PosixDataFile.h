#pragma once

#include "engine/DataFile.h"

#include <memory>

namespace plovik {

// A data file on disk, opened relative to its bundle folder's descriptor without following a
// symbolic link, so that a link planted in the bundle never leads the writes outside it.
class PosixDataFile : public DataFile {
public:
    ~PosixDataFile() override;

    // Opens (creating it when missing) the regular file name inside the folder folderFd; fails
    // with ELOOP for a symbolic link and with EINVAL for anything but a regular file.
    static std::unique_ptr<PosixDataFile> openInFolder(int folderFd, const char* name,
                                                       Error* error = nullptr);

    qint64 writeAt(QByteArrayView block, qint64 location, qint64 end, Error* error = nullptr) override;
    bool flush(Error* error = nullptr) override;
    bool truncate(qint64 size, Error* error = nullptr) override;
    qint64 size() const override;
    // Writes into space set aside cost the file system much less than writes that take their
    // space as they go (no delayed allocation per block), and writes are what several transfer
    // threads of one download wait for each other on: the file system writes one file at a time.
    bool reserve(qint64 size) override;

private:
    explicit PosixDataFile(int fd) : fd_(fd) {}

    int fd_;
};

} // namespace plovik
