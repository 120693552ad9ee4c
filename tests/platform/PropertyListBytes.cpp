/*
 * Supplies tests with property list bytes from three sources: fixture files, XML text put together
 * from fragments, and binary lists laid out by hand. The XML text can be passed through toBinary()
 * to get a well-formed binary list from libplist. binaryPlist() takes raw object bytes without
 * checking them, so a test can also build lists that a proper writer would not produce.
 */
#include "tests/platform/PropertyListBytes.h"

#include <QFile>
#include <plist/plist.h>

namespace plovik::test {

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing fixture ends the whole test program here, so no caller has to tell it from an
    // empty file.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QByteArray referenceArchiveFixture(const QString& name) {
    return readFile(QStringLiteral(PLOVIK_SOURCE_DIR "/tests/platform/fixtures/keyed-archives/") + name);
}

QByteArray projectFixture(const QString& name) {
    return readFile(QStringLiteral(PLOVIK_SOURCE_DIR "/tests/platform/fixtures/") + name);
}

QString uid(int value) {
    return QStringLiteral("<dict><key>CF$UID</key><integer>%1</integer></dict>").arg(value);
}

QByteArray xmlArchive(const QString& objects, const QString& top, const QString& archiver,
                      const QString& version) {
    // The four-argument arg() replaces all markers in one pass, so a "%1" inside objects or top
    // stays as it is.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>$archiver</key><string>%1</string>"
                          "<key>$objects</key><array><string>$null</string>%2</array>"
                          "<key>$top</key><dict>%3</dict>"
                          "<key>$version</key><integer>%4</integer></dict></plist>\n")
        .arg(archiver, objects, top, version)
        .toUtf8();
}

QByteArray toBinary(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    if (!root)
        qFatal("not a property list: %s", xml.constData());
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The constructor copies the bytes, which is why libplist's buffer can be freed right after.
    QByteArray binary(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return binary;
}

namespace {

void appendNumber(QByteArray& bytes, uint64_t value, int size) {
    // Most significant byte first, as the format wants: 300 in 4 bytes becomes 00 00 01 2C. Bits
    // above size bytes are dropped.
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

QByteArray binaryPlist(const std::vector<QByteArray>& objects, int referenceSize, uint64_t top) {
    QByteArray bytes("bplist00");
    std::vector<uint64_t> offsets;
    for (const QByteArray& object : objects) {
        // Offsets count from the start of the file, so the first object is at 8, just after the
        // header.
        offsets.push_back(static_cast<uint64_t>(bytes.size()));
        bytes.append(object);
    }
    const auto tableOffset = static_cast<uint64_t>(bytes.size());
    for (uint64_t offset : offsets)
        appendNumber(bytes, offset, 4);
    // The trailer is 32 bytes: these 6 zeros, the two width bytes, then three 8-byte numbers.
    // Readers find it from the end of the file, so nothing may follow it.
    bytes.append(QByteArray(6, '\0'));
    bytes.append(static_cast<char>(4));
    bytes.append(static_cast<char>(referenceSize));
    appendNumber(bytes, objects.size(), 8);
    appendNumber(bytes, top, 8);
    appendNumber(bytes, tableOffset, 8);
    return bytes;
}

} // namespace plovik::test
