#include "engine/ProgressFile.h"

#include <gtest/gtest.h>

using namespace plovik;

namespace {

ProgressFile sample(const QByteArray& validator) {
    ProgressFile progress;
    progress.URL = QUrl(QStringLiteral("http://127.0.0.1:9/file.bin"));
    progress.fileSize = 1000;
    progress.easyHandles.push_back(CurlEasy::decoded(progress.URL, 0, 1000, 250));
    progress.validator = validator;
    return progress;
}

// The validator is an extra key: files without it read as before, and one that could not go
// into a request header as it stands is dropped.
TEST(ProgressFile, TheValidatorIsAnOptionalKeyFitForAHeader) {
    const QList<std::pair<QByteArray, QByteArray>> cases{
        {"\"5f3a-3e8\"", "\"5f3a-3e8\""},
        {"Fri, 18 Dec 2026 10:00:00 GMT", "Fri, 18 Dec 2026 10:00:00 GMT"},
        {"", ""},
        {"\"x\"\r\nX-Injected: 1", ""},
    };
    for (const auto& [stored, read] : cases) {
        const QByteArray bytes = sample(stored).encode();
        EXPECT_EQ(bytes.contains("validator"), !stored.isEmpty()) << stored.constData();
        ProgressFile decoded;
        ASSERT_TRUE(ProgressFile::decode(bytes, decoded)) << stored.constData();
        EXPECT_EQ(decoded.validator, read) << stored.constData();
        EXPECT_EQ(decoded.fileSize, 1000);
        ASSERT_EQ(decoded.easyHandles.size(), 1u);
        EXPECT_EQ(decoded.easyHandles[0]->currentOffset(), 250);
    }
}

} // namespace
