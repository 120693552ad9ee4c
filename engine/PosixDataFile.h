#pragma once

#include "engine/DataFile.h"

#include <atomic>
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

    // A write that reaches into a new stretch of this many bytes (counted from the file's start)
    // first sets the disk space of the stretches it touches aside. Writes into space set aside
    // cost the file system much less than writes that take their space block by block, and
    // writes are what several transfer threads of one download wait for each other on, as the
    // file system writes one file under one lock. Small enough that a server announcing far
    // more than it sends never has much more space taken than it sent.
    static constexpr qint64 reserveStep = 1024 * 1024;

private:
    explicit PosixDataFile(int fd) : fd_(fd) {}

    void reserveAhead(qint64 location, qint64 length, qint64 end);

    int fd_;
    std::atomic<bool> reserves_{true}; // false once the file system said it cannot
};

} // namespace plovik
