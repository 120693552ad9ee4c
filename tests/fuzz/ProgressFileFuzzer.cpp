// Feeds arbitrary bytes to the reader of a bundle's progress file, which comes from disk and may
// be truncated, damaged or written by anyone. It must answer an error or a consistent record.
#include "common/ErrorDomains.h"
#include "engine/ProgressFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plovik;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ProgressFile progress;
    Error error;
    if (!ProgressFile::decode(bytes, progress, &error)) {
        if (error.isNull())
            std::abort();
        return 0;
    }
    // What was read is written again and reads back alike.
    ProgressFile again;
    if (!ProgressFile::decode(progress.encode(), again) || again.fileSize != progress.fileSize ||
        again.easyHandles.size() != progress.easyHandles.size())
        std::abort();
    return 0;
}
