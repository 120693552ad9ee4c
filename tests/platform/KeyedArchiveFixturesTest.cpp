/*
 * Reads stored archive files and compares the decoded values with ones built in code, then writes
 * two of those values back and compares bytes. The reference fixtures keep their content under the
 * key "root", while the progress file uses named top-level keys. Reading goes through
 * unarchived(), after which the typed getters pick out fields. Since the progress fixture is
 * tested in both directions against threeRangeProgress(), a change to that function or to the file
 * must be made to both.
 */
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "tests/platform/PropertyListBytes.h"

#include <gtest/gtest.h>

using namespace plovik;
using plovik::test::projectFixture;
using plovik::test::referenceArchiveFixture;

namespace {

// On failure the error text is recorded and empty fields are returned, so the calling test goes on
// and its getters answer nullopt.
ArchiveFields unarchived(const QByteArray& bytes) {
    Error error;
    std::optional<ArchiveFields> top = KeyedUnarchiver::unarchive(bytes, &error);
    EXPECT_TRUE(top.has_value()) << error.description().toStdString();
    return top.value_or(ArchiveFields());
}

ArchiveValue str(const char* text) {
    return ArchiveValue::fromString(QString::fromUtf8(text));
}

// The progress file of a three-range download, as the engine writes it.
ArchiveFields threeRangeProgress() {
    const QUrl url("https://downloads.example.com/files/archive%20one.zip");
    auto handle = [&](qint64 lower, qint64 upper, qint64 offset) {
        return ArchiveValue::fromObject("CurlEasy", {{"URL", ArchiveValue::fromUrl(url)},
                                                     {"lowerBound", ArchiveValue::fromInteger(lower)},
                                                     {"upperBound", ArchiveValue::fromInteger(upper)},
                                                     {"currentOffset", ArchiveValue::fromInteger(offset)}});
    };
    // Ranges meet without overlap, so upper bounds are exclusive, and offsets count from the start
    // of the file. The first range has 1200 of 4096 bytes, the second is complete at 8192, and the
    // third still stands at its lower bound. The last upper bound equals fileSize.
    return {{"URL", ArchiveValue::fromUrl(url)},
            {"fileSize", ArchiveValue::fromInteger(10000)},
            {"easyHandles", ArchiveValue::fromArray({handle(0, 4096, 1200), handle(4096, 8192, 8192),
                                                     handle(8192, 10000, 8192)})},
            {"HTTPReferer", ArchiveValue::fromUrl(QUrl("https://example.com/downloads.html"))}};
}

} // namespace

TEST(KeyedArchiveFixtures, UrlRelativeToABaseResolvesAgainstIt) {
    const ArchiveFields top = unarchived(referenceArchiveFixture("NSKeyedUnarchiver-URLTest.plist"));
    EXPECT_EQ(top.url("root"), QUrl("https://www.example.com/foo.xml"));
}

TEST(KeyedArchiveFixtures, ArrayOfStringsKeepsOrderAndRepeatedEntries) {
    const ArchiveFields top = unarchived(referenceArchiveFixture("NSKeyedUnarchiver-ArrayTest.plist"));
    EXPECT_EQ(top.array("root"), (QList<ArchiveValue>{str("baa"), str("baa"), str("black"), str("sheep")}));
}

TEST(KeyedArchiveFixtures, BinaryDictionaryWithNullNumberUrlAndUuid) {
    const ArchiveFields top = unarchived(referenceArchiveFixture("NSKeyedUnarchiver-ComplexTest.plist"));
    const std::optional<ArchiveFields> root = top.dictionary("root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->string("string"), "hello");
    EXPECT_EQ(root->url("url"), QUrl("https://www.swift.org/index.xml"));

    const QList<ArchiveValue> array = root->array("array").value_or(QList<ArchiveValue>{});
    // Stops the test before the indexing below if an entry was lost; the null counts as an
    // element, so the others keep their positions.
    ASSERT_EQ(array.size(), 4);
    EXPECT_TRUE(array[0].isNull());
    EXPECT_EQ(array[1], str("hello"));
    EXPECT_EQ(array[2].toInteger(), 34545);
    EXPECT_EQ(array[3].toDictionary(), (ArchiveFields{{"key", str("val")}}));

    // NSUUID gets no value type of its own: it comes back as a plain object whose 16 raw bytes are
    // read by their archive key.
    const std::optional<ArchiveFields> uuid = root->object("uuid", "NSUUID");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->data("NS.uuidbytes"), QByteArray::fromHex("71dc068e342045ff919e3a267d55ec22"));
}

TEST(KeyedArchiveFixtures, CustomObjectWithInlineScalarsAndClassChain) {
    const ArchiveFields top = unarchived(referenceArchiveFixture("bpylist2-complex_archive.plist"));
    const ArchiveValue* root = top.find("root");
    ASSERT_NE(root, nullptr);
    // The chain runs from the object's own class up to NSObject.
    EXPECT_EQ(root->classes(), (QStringList{"crap.Foo", "NSCoder", "NSObject"}));
    const ArchiveFields& fields = root->fields();
    EXPECT_EQ(fields.string("title"), "yo");
    EXPECT_EQ(fields.integer("count"), 42);
    EXPECT_EQ(fields.boolean("active"), true);
    EXPECT_EQ(fields.array("categories"), (QList<ArchiveValue>{str("banana"), str("apple")}));
    EXPECT_EQ(fields.dictionary("metadata"),
              (ArchiveFields{{"fruit", str("kiwi")}, {"veg", str("asparagus")}}));
    // The typed getters answer "absent or wrong type" as nullopt.
    EXPECT_FALSE(fields.integer("title"));
    // A stored boolean is not converted to 0 or 1.
    EXPECT_FALSE(fields.integer("active"));
    EXPECT_FALSE(fields.string("missing"));
    // The object exists, but its class chain does not contain the requested name.
    EXPECT_FALSE(top.object("root", "CurlEasy"));
}

TEST(KeyedArchiveFixtures, HandWrittenProgressFileReadsAsTheEngineWritesIt) {
    const ArchiveFields top = unarchived(projectFixture("progress-three-ranges.plist"));
    // Compares the whole tree at once; the getters below then walk the same data the way a caller
    // would.
    EXPECT_EQ(top, threeRangeProgress());

    const QList<ArchiveValue> handles = top.array("easyHandles").value_or(QList<ArchiveValue>{});
    ASSERT_EQ(handles.size(), 3);
    const std::optional<ArchiveFields> first = handles[0].toObject("CurlEasy");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url("URL"), QUrl("https://downloads.example.com/files/archive%20one.zip"));
    EXPECT_EQ(first->integer("currentOffset"), 1200);
    EXPECT_EQ(handles[2].toObject("CurlEasy")->integer("upperBound"), 10000);
}

// Apple's writer and ours lay out the same objects identically, down to the bytes.
TEST(KeyedArchiveFixtures, XmlOutputMatchesApplesLayoutByteForByte) {
    // Equal bytes pin more than equal values: key order, indentation and the numbering of the
    // object table must match too.
    EXPECT_EQ(KeyedArchiver::archive(threeRangeProgress(), KeyedArchiver::Format::Xml),
              projectFixture("progress-three-ranges.plist"));

    const ArchiveFields sheep{
        {"root", ArchiveValue::fromArray({str("baa"), str("baa"), str("black"), str("sheep")})}};
    EXPECT_EQ(KeyedArchiver::archive(sheep, KeyedArchiver::Format::Xml),
              referenceArchiveFixture("NSKeyedUnarchiver-ArrayTest.plist"));
}

// Forms Apple's archiver also writes: a URL relative to a base URL, the mutable classes
// with their NS.string and NS.data, NSNull as a dictionary value, and an array stored inline.
TEST(KeyedArchiveFixtures, MutableClassesNullAndRelativeUrl) {
    const ArchiveFields top = unarchived(projectFixture("collection-forms.plist"));
    EXPECT_EQ(top.url("url"), QUrl("https://www.example.com/file.txt"));
    // A missing flag would give nullopt, which does not equal false, so this also proves that the
    // key is present.
    EXPECT_EQ(top.boolean("flag"), false);
    const std::optional<ArchiveFields> dictionary = top.dictionary("dict");
    ASSERT_TRUE(dictionary);
    // A null value still counts as a present key; asserting it first also keeps the find() result
    // below from being a null pointer.
    ASSERT_TRUE(dictionary->contains("k"));
    EXPECT_TRUE(dictionary->find("k")->isNull());

    const std::optional<ArchiveFields> object = top.object("obj", "Custom");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->real("n"), 2.5);
    // The explicit length is needed because the first byte is NUL, which would otherwise end the
    // data at once.
    EXPECT_EQ(object->array("list"),
              (QList<ArchiveValue>{str("mutable"), ArchiveValue::fromData(QByteArray("\x00\x01\x02", 3))}));
}
