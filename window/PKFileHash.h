#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace plovik {

class PKFileHash;

// Hears about a running digest once per chunk read; answers false to cancel it.
class PKFileHashDelegate {
public:
    virtual ~PKFileHashDelegate() = default;
    virtual bool update(PKFileHash& hash, qint64 processed, qint64 of) = 0;
};

// MD5, SHA-1 or SHA-256 of a file, read in 4 MiB chunks through one buffer, with progress after each chunk.
// One computation per object; runs on the caller's thread.
class PKFileHash {
public:
    static constexpr qint64 bufferSize = 4 * 1024 * 1024;

    // delegate may be null; it is not owned.
    PKFileHash(QUrl fileURL, PKFileHashDelegate* delegate);
    ~PKFileHash();

    PKFileHash(const PKFileHash&) = delete;
    PKFileHash& operator=(const PKFileHash&) = delete;

    // Lower-case hexadecimal, 32 or 40 characters; none when the file cannot be opened or read,
    // or when the delegate cancelled.
    std::optional<QString> computeMD5();
    std::optional<QString> computeSHA1();
    // 64 characters; for comparing with a published SHA-256 digest.
    std::optional<QString> computeSHA256();

    const QUrl& fileURL() const { return fileURL_; }
    qint64 bytesProcessed() const { return bytesProcessed_; }
    // The file's size, read from the file system on first use (0 when it cannot be read).
    qint64 fileSize();

private:
    std::optional<QString> compute(int algorithm);

    QUrl fileURL_;
    PKFileHashDelegate* delegate_;
    qint64 bytesProcessed_ = 0;
    qint64 fileSize_ = 0;
    std::unique_ptr<char[]> buffer_;
};

} // namespace plovik
