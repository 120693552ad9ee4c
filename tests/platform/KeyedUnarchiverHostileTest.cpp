/*
 * Feeds malformed, oversized, cyclic and deeply nested archives to KeyedUnarchiver and expects an
 * error that names the fault. Small builders assemble the input: XML cases are put together from
 * object entries and numbered references, binary ones from raw object bytes. hostileCases()
 * collects them in a table that one test walks through. Two further tests cover heavy sharing that
 * must still be accepted, and a call without an error argument.
 */
#include "common/ErrorDomains.h"
#include "platform/KeyedUnarchiver.h"
#include "tests/platform/PropertyListBytes.h"

#include <gtest/gtest.h>

using namespace plovik;
using plovik::test::binaryPlist;
using plovik::test::referenceArchiveFixture;
using plovik::test::toBinary;
using plovik::test::uid;
using plovik::test::xmlArchive;

namespace {

struct HostileCase {
    const char* name;
    QByteArray bytes;
    const char* fault; // part of the error description
};

// One arg() call fills both %1 places, so the class name and the head of its chain agree.
QString classEntry(const char* name) {
    return QStringLiteral(
               "<dict><key>$classes</key><array><string>%1</string><string>NSObject</string></array>"
               "<key>$classname</key><string>%1</string></dict>")
        .arg(QLatin1String(name));
}

// The first entry passed in gets number 1, since entry 0 is taken by the nil object, and the top
// level refers to it. Cases therefore count their own entries from 1.
QByteArray rootIs(const QString& objects) {
    return xmlArchive(objects, "<key>root</key>" + uid(1));
}

// Adds no keyed-archive envelope, so a case can leave out $top or $objects or use another root
// type.
QByteArray rawXml(const QString& body) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>")
        .toUtf8();
}

QByteArray nestedArrays(int depth) {
    // Entry i is an NSArray holding entry i + 1; the class follows the last array.
    QString objects;
    // For depth 3, entries 1 and 2 hold references to 2 and 3, entry 3 is empty, and all three
    // name entry 4 as their class.
    for (int i = 1; i <= depth; ++i) {
        const QString next = i < depth ? uid(i + 1) : QString();
        objects += "<dict><key>$class</key>" + uid(depth + 1) + "<key>NS.objects</key><array>" + next +
                   "</array></dict>";
    }
    return rootIs(objects + classEntry("NSArray"));
}

// 0xA1 marks an array of one element, and the four bytes after it are the big-endian number of the
// next object. For a count of 100,000 the last reference is 99,999, written 00 01 86 9F. The list
// must be passed to binaryPlist with a reference size of 4. The final 0xA0 is an empty array,
// which ends the chain.
std::vector<QByteArray> chainOfBinaryArrays(int count) {
    std::vector<QByteArray> objects;
    for (int i = 0; i + 1 < count; ++i)
        objects.push_back(QByteArray("\xA1") + static_cast<char>(0) + static_cast<char>((i + 1) >> 16) +
                          static_cast<char>(((i + 1) >> 8) & 0xFF) + static_cast<char>((i + 1) & 0xFF));
    objects.push_back(QByteArray("\xA0"));
    return objects;
}

// Six levels of arrays of sixteen references to the next level: small bytes, 16^6 values
// once every reference is copied.
std::vector<QByteArray> sharedFanOut() {
    // In 0xAF the count does not fit the marker; 0x10 announces a one-byte integer and the next
    // 0x10 is its value, 16. Each level takes 19 bytes, so six of them and the final true come to
    // 115 bytes that stand for 16,777,216 values.
    std::vector<QByteArray> objects;
    for (int level = 0; level < 6; ++level)
        objects.push_back(QByteArray("\xAF\x10\x10") + QByteArray(16, static_cast<char>(level + 1)));
    objects.push_back(QByteArray("\x09"));
    return objects;
}

std::vector<HostileCase> hostileCases() {
    // A binary fixture; cutting 10 bytes from its end damages the 32-byte trailer, which a reader
    // needs to find the objects. The URL fixture is XML and is cut in the middle.
    const QByteArray complex = referenceArchiveFixture("NSKeyedUnarchiver-ComplexTest.plist");
    const QByteArray url = referenceArchiveFixture("NSKeyedUnarchiver-URLTest.plist");
    const QString nsArray = classEntry("NSArray");
    // Reading the binary cases: af13 starts an array whose count is an eight-byte integer, here
    // 2^60. In a109 the single element refers to object 9 of a table with one entry, and in a100
    // to the array itself. d10102 is a dictionary with one pair, its key in object 1 and its value
    // in object 2; 1005 is the integer 5, and 526100 is a two-character string, "a" and NUL. The
    // XML key with a NUL byte passes its length, 14, because the literal would otherwise stop at
    // the NUL.
    return {
        {"no bytes", QByteArray(), "no bytes"},
        {"text", "certainly not a property list", "not a property list"},
        {"XML cut in half", url.left(url.size() / 2), ""},
        {"binary cut short", complex.left(complex.size() - 10), ""},
        {"binary header only", "bplist00", "truncated"},
        {"larger than the limit", QByteArray(KeyedUnarchiver::MaxArchiveBytes + 1, ' '), "larger than"},
        {"root is an array", rawXml("<array/>"), "root is not a dictionary"},
        {"wrong $archiver", xmlArchive("", "", "NSArchiver"), "$archiver"},
        {"wrong $version", xmlArchive("", "", "NSKeyedArchiver", "99999"), "$version"},
        {"no $top",
         rawXml("<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</"
                "key><integer>100000</integer>"
                "<key>$objects</key><array><string>$null</string></array></dict>"),
         "$top"},
        {"$top is an array",
         rawXml("<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</"
                "key><integer>100000</integer>"
                "<key>$objects</key><array/><key>$top</key><array/></dict>"),
         "$top"},
        {"no $objects",
         rawXml("<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</"
                "key><integer>100000</integer>"
                "<key>$top</key><dict/></dict>"),
         "$objects"},
        {"reference out of range", xmlArchive("<string>a</string>", "<key>root</key>" + uid(5)),
         "out of range"},
        {"reference out of range, binary", toBinary(xmlArchive("", "<key>root</key>" + uid(1))),
         "out of range"},
        {"array containing itself",
         rootIs("<dict><key>$class</key>" + uid(2) + "<key>NS.objects</key><array>" + uid(1) +
                "</array></dict>" + nsArray),
         "refers back to itself"},
        {"object without $class", rootIs("<dict><key>x</key><integer>1</integer></dict>"), "no $class"},
        {"$class is the nil reference", rootIs("<dict><key>$class</key>" + uid(0) + "</dict>"), "$class"},
        {"$class is not a class description",
         rootIs("<dict><key>$class</key>" + uid(2) + "</dict><string>NSArray</string>"), "$classname"},
        {"$classes of the wrong type",
         rootIs("<dict><key>$class</key>" + uid(2) +
                "</dict><dict><key>$classes</key><string>x</string><key>$classname</key><string>Foo</"
                "string></dict>"),
         "$classes"},
        {"NSURL whose relative part is a number",
         rootIs("<dict><key>$class</key>" + uid(3) + "<key>NS.base</key>" + uid(0) +
                "<key>NS.relative</key>" + uid(2) + "</dict><integer>7</integer>" + classEntry("NSURL")),
         "NS.relative"},
        {"NSArray without NS.objects", rootIs("<dict><key>$class</key>" + uid(2) + "</dict>" + nsArray),
         "NS.objects"},
        {"NSDictionary with more keys than values",
         rootIs("<dict><key>$class</key>" + uid(3) + "<key>NS.keys</key><array>" + uid(2) + uid(2) +
                "</array><key>NS.objects</key><array>" + uid(2) + "</array></dict><string>k</string>" +
                classEntry("NSDictionary")),
         "2 keys for 1 values"},
        {"NSDictionary with a number as key",
         rootIs("<dict><key>$class</key>" + uid(3) + "<key>NS.keys</key><array>" + uid(2) +
                "</array><key>NS.objects</key><array>" + uid(2) + "</array></dict><integer>1</integer>" +
                classEntry("NSDictionary")),
         "key is not a string"},
        {"object table entry is an array", rootIs("<array/>"), "is an array"},
        {"inline dictionary", xmlArchive("", "<key>root</key><dict><key>a</key><integer>1</integer></dict>"),
         "dictionary is stored"},
        {"inline date", xmlArchive("", "<key>root</key><date>2020-01-01T00:00:00Z</date>"), "unsupported"},
        {"objects nested beyond the limit", nestedArrays(KeyedUnarchiver::MaxObjectNesting + 5),
         "nest deeper than"},
        {"XML nested a hundred thousand deep",
         rawXml(QString("<array>").repeated(100000) + QString("</array>").repeated(100000)),
         "nests too deeply"},
        {"XML closing what it never opened", rawXml(QString("</array>").repeated(10) + "<dict/>"),
         "never opened"},
        {"binary nested a hundred thousand deep", binaryPlist(chainOfBinaryArrays(100000), 4),
         "nests too deeply"},
        {"binary sharing one object sixteen million times", binaryPlist(sharedFanOut()), "too many values"},
        {"binary array claiming 2^60 elements", binaryPlist({QByteArray::fromHex("af131000000000000000")}),
         "truncated"},
        {"binary reference beyond the table", binaryPlist({QByteArray::fromHex("a109")}), "out of range"},
        {"binary array containing itself", binaryPlist({QByteArray::fromHex("a100")}), "refers to itself"},
        {"binary dictionary with a number as key",
         binaryPlist({QByteArray::fromHex("d10102"), QByteArray::fromHex("1005"), QByteArray::fromHex("09")}),
         "key is not a string"},
        {"binary dictionary key with a NUL",
         binaryPlist(
             {QByteArray::fromHex("d10102"), QByteArray::fromHex("526100"), QByteArray::fromHex("09")}),
         "key is not a string"},
        {"XML key with a NUL byte",
         xmlArchive("", "<key>a</key><integer>1</integer>")
             .replace("<key>a</key>", QByteArray("<key>a\0b</key>", 14)),
         "NUL"},
        {"XML reference to NUL", xmlArchive("", "<key>a&#0;b</key><integer>1</integer>"), "NUL"},
        {"XML reference beyond Unicode", xmlArchive("", "<key>a&#x100000000;b</key><integer>1</integer>"),
         "NUL"},
        {"binary top object beyond the table", binaryPlist({QByteArray::fromHex("09")}, 1, 3), "top object"},
    };
}

} // namespace

TEST(KeyedUnarchiverHostile, EveryMalformedArchiveIsAnErrorNamingItsFault) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(KeyedUnarchiver::unarchive(c.bytes, &error));
        // All faults share one domain and code, so the description is what tells them apart.
        EXPECT_TRUE(error.is(ErrorDomain::plovik(), 0));
        EXPECT_TRUE(error.description().startsWith("The keyed archive could not be read: "))
            << error.description().toStdString();
        // Matching a fragment makes sure that the archive failed for the intended reason and not
        // at an earlier check.
        EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.fault)))
            << error.description().toStdString();
    }
}

TEST(KeyedUnarchiverHostile, ObjectsSharedManyTimesAreDecodedOnce) {
    // Twenty levels of arrays holding the next level twice: a million paths, twenty objects.
    QString objects;
    const int levels = 20;
    for (int i = 1; i <= levels; ++i) {
        // Each level refers to the next one twice, and the last is empty. Entry 21 is the class of
        // all twenty arrays.
        const QString next = i < levels ? uid(i + 1) + uid(i + 1) : QString();
        objects += "<dict><key>$class</key>" + uid(levels + 1) + "<key>NS.objects</key><array>" + next +
                   "</array></dict>";
    }
    objects += "<dict><key>$classes</key><array><string>NSArray</string></array><key>$classname</key>"
               "<string>NSArray</string></dict>";
    // Following each reference anew would visit 2^20 - 1 = 1,048,575 arrays. These are references
    // between keyed objects, each decoded once, whereas the binary fan-out in the table above
    // shares nodes of the property list itself and is refused.
    const std::optional<ArchiveFields> top =
        KeyedUnarchiver::unarchive(xmlArchive(objects, "<key>root</key>" + uid(1)));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->array("root")->size(), 2);
}

// The error argument is optional, so the failing path must return nullopt without writing to it.
TEST(KeyedUnarchiverHostile, NoErrorSlotIsFine) {
    EXPECT_FALSE(KeyedUnarchiver::unarchive("junk"));
}
