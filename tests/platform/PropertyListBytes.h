#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Building and inspecting property list bytes in tests.
namespace plovik::test {

QByteArray readFile(const QString& path);
// An archive of tests/platform/fixtures/keyed-archives (written by the reference archiver), or
// one of our own in tests/platform/fixtures.
QByteArray referenceArchiveFixture(const QString& name);
QByteArray projectFixture(const QString& name);

// An XML keyed archive in Apple's layout: objects are the entries of $objects after "$null"
// (XML fragments), top the entries of $top; archiver and version may be replaced.
QByteArray xmlArchive(const QString& objects, const QString& top, const QString& archiver = "NSKeyedArchiver",
                      const QString& version = "100000");
// The XML fragment of a reference.
QString uid(int value);

// The same property list written as a binary one (through libplist).
QByteArray toBinary(const QByteArray& xml);

// A binary property list of raw object bytes, with one-byte... eight-byte references.
QByteArray binaryPlist(const std::vector<QByteArray>& objects, int referenceSize = 1, uint64_t top = 0);

} // namespace plovik::test
