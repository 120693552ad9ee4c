/*
 * Makes a uniquely named folder for a test and records a test failure when that does not work.
 */
#include "TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace plovik::test {

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/plovik-test-XXXXXX")) {
    EXPECT_TRUE(dir_.isValid()) << "could not create a temporary folder";
}

} // namespace plovik::test
