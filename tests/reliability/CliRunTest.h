#pragma once

#include "tests/reliability/ServedFiles.h"
#include "tests/support/CliRunner.h"
#include "tests/support/TestServers.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace plovik::test {

// A test of plovik-cli runs against the test servers: a program home of its own, whose download
// folder is the runs' working folder, and a tag for addresses and log lines that no other test
// uses.
class CliRunTest : public ::testing::Test {
protected:
    // The fault server's address for path.
    static QString fault(const QString& path) { return TestServers::value("FAULT_BASE") + path; }

    // The bytes of the file at path; empty when it cannot be read.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // name in the download folder.
    QString downloaded(const QString& name) const { return cli_.downloads() + "/" + name; }

    CliRunner cli_;
    QString tag_ = uniqueTag();
};

} // namespace plovik::test
