#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace plovik::test {

// A file of tests/input/fixtures; a missing one fails the test.
inline QByteArray inputFixture(const char* name) {
    QFile file(QStringLiteral(PLOVIK_SOURCE_DIR "/tests/input/fixtures/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

} // namespace plovik::test
