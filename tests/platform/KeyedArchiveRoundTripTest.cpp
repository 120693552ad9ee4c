/*
 * Archives values built in code and checks them in two ways. One group of tests reads the bytes
 * back with KeyedUnarchiver and demands equality; the other opens them with libplist,
 * independently of the project's reader, and inspects the object table, the references and the
 * class entries. The parameterized tests run once for XML and once for binary, while the plain
 * ones cover what differs between the formats or needs only one of them. ArchiveLayout does the
 * navigation for the libplist side.
 */
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <gtest/gtest.h>
#include <limits>
#include <plist/plist.h>

using namespace plovik;

namespace {

using Format = KeyedArchiver::Format;

ArchiveValue str(const QString& text) {
    return ArchiveValue::fromString(text);
}

ArchiveValue url(const QString& text) {
    return ArchiveValue::fromUrl(QUrl(text));
}

// The name appears in the failure trace; top holds the whole top level of one archive.
struct RoundTripCase {
    const char* name;
    ArchiveFields top;
};

std::vector<RoundTripCase> roundTripCases() {
    // With an unknown size both bounds and fileSize are 0, while the offset of 5,000,000,000 does
    // not fit in 32 bits.
    const ArchiveFields handle{{"URL", url("ftp://files.example.org/pub/big.iso")},
                               {"lowerBound", ArchiveValue::fromInteger(0)},
                               {"upperBound", ArchiveValue::fromInteger(0)},
                               {"currentOffset", ArchiveValue::fromInteger(5'000'000'000LL)}};
    // The cases gather values that are easily damaged on the way: both ends of the 64-bit range,
    // 0.1 with no exact binary form, bytes that include NUL (hence the explicit length 4), markup
    // characters that XML must escape, percent-encoded URLs, an empty array and nulls at several
    // levels. The string "same" occurs three times, twice in the map and once beside it, so an
    // object shared between containers must come back in each place.
    return {
        {"progress of a download of unknown size",
         {{"URL", url("ftp://files.example.org/pub/big.iso")},
          {"fileSize", ArchiveValue::fromInteger(0)},
          {"easyHandles", ArchiveValue::fromArray({ArchiveValue::fromObject("CurlEasy", handle)})}}},
        {"saved queue of both record classes",
         {{"remoteFiles",
           ArchiveValue::fromArray(
               {ArchiveValue::fromObject(
                    "CURLRemoteFile", {{"bundlePath", url("file:///home/ann/Downloads/a b.iso.pkdownload")}},
                    {"RemoteFile", "NSObject"}),
                ArchiveValue::fromObject("URLRemoteFile",
                                         {{"sourceURL", url("https://example.com/get?id=7&x=%C3%A9")}},
                                         {"RemoteFile", "NSObject"}),
                ArchiveValue::fromObject("CURLRemoteFile",
                                         {{"bundlePath", url("file:///tmp/%E6%97%A5%E6%9C%AC.pkdownload")}},
                                         {"RemoteFile", "NSObject"})})}}},
        {"empty saved queue", {{"remoteFiles", ArchiveValue::fromArray({})}}},
        {"scalars stored inline",
         {{"min", ArchiveValue::fromInteger(std::numeric_limits<qint64>::min())},
          {"max", ArchiveValue::fromInteger(std::numeric_limits<qint64>::max())},
          {"negative", ArchiveValue::fromInteger(-1)},
          {"yes", ArchiveValue::fromBool(true)},
          {"no", ArchiveValue::fromBool(false)},
          {"ratio", ArchiveValue::fromDouble(0.1)},
          {"nothing", ArchiveValue::null()}}},
        {"strings, data and numbers as objects",
         {{"text", str(QString::fromUtf8("Grüße <&> \"quoted\" 日本"))},
          {"empty", str("")},
          {"bytes", ArchiveValue::fromData(QByteArray("\x00\x01\xfe\xff", 4))},
          {"mixed", ArchiveValue::fromArray({ArchiveValue::fromInteger(-7), ArchiveValue::fromBool(true),
                                             ArchiveValue::fromDouble(2.5), ArchiveValue::null(), str("x"),
                                             ArchiveValue::fromArray({str("nested")})})}}},
        {"dictionaries and shared values",
         {{"map", ArchiveValue::fromDictionary(
                      {{"b", str("same")}, {"a", str("same")}, {"n", ArchiveValue::null()}})},
          {"again", str("same")}}},
    };
}

// The parameter is the output format, so each TEST_P of this suite runs twice.
class KeyedArchiveRoundTrip : public testing::TestWithParam<Format> {};

} // namespace

TEST_P(KeyedArchiveRoundTrip, EveryKindOfValueComesBackEqual) {
    for (const RoundTripCase& c : roundTripCases()) {
        // Names the case in a failure message, since all of them run inside one test.
        SCOPED_TRACE(c.name);
        const QByteArray bytes = KeyedArchiver::archive(c.top, GetParam());
        ASSERT_FALSE(bytes.isEmpty());
        Error error;
        const std::optional<ArchiveFields> back = KeyedUnarchiver::unarchive(bytes, &error);
        // Checked before the dereference below; a failure here ends the loop, whereas unequal
        // values let the remaining cases run.
        ASSERT_TRUE(back) << error.description().toStdString();
        EXPECT_EQ(*back, c.top);
    }
}

// The lambda ends the test names with "Xml" or "Binary" in place of an index.
INSTANTIATE_TEST_SUITE_P(BothFormats, KeyedArchiveRoundTrip, testing::Values(Format::Xml, Format::Binary),
                         [](const auto& param) { return param.param == Format::Xml ? "Xml" : "Binary"; });

namespace {

// The archive as libplist sees it, for checking the layout Apple's reader relies on.
class ArchiveLayout {
public:
    // libplist recognizes the format by itself, so one constructor serves both. A parse failure
    // shows as a null root(), which a test should check before relying on other lookups.
    explicit ArchiveLayout(const QByteArray& bytes) {
        plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root_);
    }
    // Frees the whole tree. The nodes handed out by the accessors belong to it, so they must not
    // be freed by the caller or used after this object is gone.
    ~ArchiveLayout() { plist_free(root_); }
    // A copy would hold the same root_ and free the tree a second time.
    ArchiveLayout(const ArchiveLayout&) = delete;
    ArchiveLayout& operator=(const ArchiveLayout&) = delete;

    plist_t root() const { return root_; }
    plist_t top(const char* key) const {
        return plist_dict_get_item(plist_dict_get_item(root_, "$top"), key);
    }
    // A reference is an index into $objects; entry 0 is the "$null" string that stands for nil.
    plist_t object(uint64_t uid) const {
        return plist_array_get_item(plist_dict_get_item(root_, "$objects"), static_cast<uint32_t>(uid));
    }
    plist_t field(uint64_t uid, const char* key) const { return plist_dict_get_item(object(uid), key); }

    // True for a native UID node, not for the dictionary spelling that uidOf() also accepts.
    static bool isUid(plist_t node) { return node && plist_get_node_type(node) == PLIST_UID; }
    // A reference as either format writes it (XML: a dictionary with CF$UID).
    static uint64_t uidOf(plist_t node) {
        // Stays 0 when the node is no reference. As 0 is also the nil reference, the recorded
        // failure is what tells the two apart.
        uint64_t value = 0;
        if (isUid(node))
            plist_get_uid_val(node, &value);
        else if (plist_t inner = node ? plist_dict_get_item(node, "CF$UID") : nullptr)
            plist_get_uint_val(inner, &value);
        else
            ADD_FAILURE() << "not a reference";
        return value;
    }
    // A missing node or one of another type gives an empty string, because value stays null and
    // both fromUtf8() and free() accept that. Otherwise libplist returns an allocated copy, which
    // has to be freed here.
    static QString text(plist_t node) {
        char* value = nullptr;
        if (node && plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &value);
        QString result = QString::fromUtf8(value);
        free(value);
        return result;
    }
    static uint64_t integer(plist_t node) {
        uint64_t value = 0;
        // Records a wrong type without stopping, so the caller goes on with whatever value holds.
        EXPECT_TRUE(node && plist_get_node_type(node) == PLIST_UINT);
        plist_get_uint_val(node, &value);
        return value;
    }
    // Takes two hops: the object's $class field is a reference, and the entry it points to is a
    // dictionary whose $classes array lists the names, the object's own class first.
    QStringList classChain(uint64_t objectUid) const {
        plist_t chain = field(uidOf(field(objectUid, "$class")), "$classes");
        QStringList names;
        for (uint32_t i = 0; i < plist_array_get_size(chain); ++i)
            names << text(plist_array_get_item(chain, i));
        return names;
    }
    QString className(uint64_t objectUid) const {
        return text(field(uidOf(field(objectUid, "$class")), "$classname"));
    }

private:
    plist_t root_ = nullptr;
};

// Three ranges of 100 bytes cover a 300-byte file, each with its offset at its lower bound. The
// same URL is used four times, at the top level and in each handle, so a test can see whether it
// is stored once.
ArchiveFields progressTop() {
    const QUrl source("https://example.com/f.bin");
    auto handle = [&](qint64 lower, qint64 upper) {
        return ArchiveValue::fromObject("CurlEasy", {{"URL", ArchiveValue::fromUrl(source)},
                                                     {"lowerBound", ArchiveValue::fromInteger(lower)},
                                                     {"upperBound", ArchiveValue::fromInteger(upper)},
                                                     {"currentOffset", ArchiveValue::fromInteger(lower)}});
    };
    return {{"URL", ArchiveValue::fromUrl(source)},
            {"fileSize", ArchiveValue::fromInteger(300)},
            {"easyHandles", ArchiveValue::fromArray({handle(0, 100), handle(100, 200), handle(200, 300)})}};
}

} // namespace

TEST_P(KeyedArchiveRoundTrip, LayoutIsTheOneApplesReaderExpects) {
    const ArchiveLayout layout(KeyedArchiver::archive(progressTop(), GetParam()));
    ASSERT_NE(layout.root(), nullptr);
    // $archiver, $version, $objects and $top, with nothing beside them.
    EXPECT_EQ(plist_dict_get_size(layout.root()), 4u);
    EXPECT_EQ(ArchiveLayout::text(plist_dict_get_item(layout.root(), "$archiver")), "NSKeyedArchiver");
    EXPECT_EQ(ArchiveLayout::integer(plist_dict_get_item(layout.root(), "$version")), 100000u);
    EXPECT_EQ(ArchiveLayout::text(layout.object(0)), "$null");

    // Scalars of the top level are inline; objects are references.
    EXPECT_EQ(ArchiveLayout::integer(layout.top("fileSize")), 300u);
    const uint64_t urlUid = ArchiveLayout::uidOf(layout.top("URL"));
    EXPECT_EQ(layout.className(urlUid), "NSURL");
    EXPECT_EQ(layout.classChain(urlUid), (QStringList{"NSURL", "NSObject"}));
    // An absolute URL has no base, which is written as the nil reference and not left out.
    EXPECT_EQ(ArchiveLayout::uidOf(layout.field(urlUid, "NS.base")), 0u);
    EXPECT_EQ(ArchiveLayout::text(layout.object(ArchiveLayout::uidOf(layout.field(urlUid, "NS.relative")))),
              "https://example.com/f.bin");

    const uint64_t arrayUid = ArchiveLayout::uidOf(layout.top("easyHandles"));
    EXPECT_EQ(layout.classChain(arrayUid), (QStringList{"NSArray", "NSObject"}));
    plist_t handles = layout.field(arrayUid, "NS.objects");
    ASSERT_EQ(plist_array_get_size(handles), 3u);
    // Taken from the first handle as the yardstick for the other two.
    const uint64_t curlEasyClass =
        ArchiveLayout::uidOf(layout.field(ArchiveLayout::uidOf(plist_array_get_item(handles, 0)), "$class"));
    // The expected numbers follow from the index: handle 2 runs from 200 to 300 with its offset at
    // 200.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint64_t handleUid = ArchiveLayout::uidOf(plist_array_get_item(handles, i));
        EXPECT_EQ(layout.classChain(handleUid), (QStringList{"CurlEasy", "NSObject"}));
        // One class dictionary for all handles, written after the first handle's own entries.
        EXPECT_EQ(ArchiveLayout::uidOf(layout.field(handleUid, "$class")), curlEasyClass);
        // Equal URLs share one table entry, so the handles point at the one already used by the
        // top level.
        EXPECT_EQ(ArchiveLayout::uidOf(layout.field(handleUid, "URL")), urlUid);
        EXPECT_EQ(ArchiveLayout::integer(layout.field(handleUid, "lowerBound")), 100u * i);
        EXPECT_EQ(ArchiveLayout::integer(layout.field(handleUid, "upperBound")), 100u * (i + 1));
        EXPECT_EQ(ArchiveLayout::integer(layout.field(handleUid, "currentOffset")), 100u * i);
    }
    EXPECT_GT(curlEasyClass, ArchiveLayout::uidOf(plist_array_get_item(handles, 0)));
}

TEST(KeyedArchiveLayout, BinaryUsesRealUidsAndXmlSortsKeysAsApplesWriterDoes) {
    const QByteArray binary = KeyedArchiver::archive(progressTop(), Format::Binary);
    EXPECT_TRUE(binary.startsWith("bplist00"));
    const ArchiveLayout layout(binary);
    // The binary format has a type of its own for references, so the dictionary with CF$UID must
    // not appear here.
    EXPECT_TRUE(ArchiveLayout::isUid(layout.top("URL")));

    const QByteArray xml = KeyedArchiver::archive(progressTop(), Format::Xml);
    // The surrounding tags keep the search from matching the same word inside a value.
    auto position = [&](const char* key) { return xml.indexOf(QByteArray("<key>") + key + "</key>"); };
    // The keys follow character order, in which "$" sorts before capitals and capitals before
    // lower-case letters.
    EXPECT_LT(position("$archiver"), position("$objects"));
    EXPECT_LT(position("$objects"), position("$top"));
    EXPECT_LT(position("$top"), position("$version"));
    // Inside a CurlEasy entry: "$class", "URL", then the lower-case keys.
    const qsizetype handle = xml.indexOf("<key>currentOffset</key>");
    // Searching backwards from the first currentOffset finds the nearest $class and URL before it,
    // which are those of the same entry.
    EXPECT_LT(xml.lastIndexOf("<key>$class</key>", handle), xml.lastIndexOf("<key>URL</key>", handle));
    EXPECT_LT(handle, xml.indexOf("<key>lowerBound</key>", handle));
    EXPECT_LT(xml.indexOf("<key>lowerBound</key>", handle), xml.indexOf("<key>upperBound</key>", handle));
}

TEST(KeyedArchiveLayout, NullFieldIsTheNilReferenceAndNullElementAnNSNull) {
    // Null has two spellings. As a field it is reference 0, but Apple's collections cannot hold
    // nil, so an array element needs a real NSNull object.
    const ArchiveLayout layout(KeyedArchiver::archive(
        {{"none", ArchiveValue::null()},
         {"list", ArchiveValue::fromArray({ArchiveValue::null(), ArchiveValue::null()})}},
        Format::Binary));
    EXPECT_EQ(ArchiveLayout::uidOf(layout.top("none")), 0u);
    plist_t elements = layout.field(ArchiveLayout::uidOf(layout.top("list")), "NS.objects");
    const uint64_t first = ArchiveLayout::uidOf(plist_array_get_item(elements, 0));
    EXPECT_EQ(layout.className(first), "NSNull");
    // Both elements refer to one NSNull entry.
    EXPECT_EQ(ArchiveLayout::uidOf(plist_array_get_item(elements, 1)), first);
}

TEST(KeyedArchiveLayout, ABinaryArchiveOfManyObjectsTakesWiderReferencesAndComesBackEqual) {
    // Over 65,536 objects and a megabyte of bytes: four-byte references and offsets, long strings
    // with their length after the marker, text beyond ASCII and integers of every width.
    QList<ArchiveValue> records;
    // Offsets run from -3, the one negative value, to 59,994,999,999,997, and nearly all of them
    // need eight bytes. The small field goes from 0 to 299, which crosses the limit of one byte at
    // 255. Each record has its own URL and name, so those strings cannot be shared and the object
    // table really grows.
    for (qint64 i = 0; i < 12000; ++i) {
        records.append(ArchiveValue::fromObject(
            "CURLRemoteFile",
            {{"url", url(QStringLiteral("https://example.com/files/%1/archive.tar.gz").arg(i))},
             {"name", str(QString::fromUtf8("Größe %1 日本").arg(i))},
             {"offset", ArchiveValue::fromInteger(i * 5'000'000'000LL - 3)},
             {"small", ArchiveValue::fromInteger(i % 300)}},
            {"RemoteFile", "NSObject"}));
    }
    const ArchiveFields top{{"remoteFiles", ArchiveValue::fromArray(records)}};
    const QByteArray bytes = KeyedArchiver::archive(top, Format::Binary);
    // Guards the pointer arithmetic below, which steps back 32 bytes from the end.
    ASSERT_GT(bytes.size(), 32);
    // A binary property list ends with a 32-byte trailer; byte 6 gives the width of an offset and
    // byte 7 the width of an object reference.
    const char* trailer = bytes.constData() + bytes.size() - 32;
    EXPECT_EQ(trailer[6], 4) << "offset size";
    EXPECT_EQ(trailer[7], 4) << "reference size";
    Error error;
    const std::optional<ArchiveFields> back = KeyedUnarchiver::unarchive(bytes, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    EXPECT_EQ(*back, top);
}
