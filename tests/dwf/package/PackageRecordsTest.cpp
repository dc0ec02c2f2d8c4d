/*
 * Tests the package's small XML records (source, units, interface, paper, coordinate system,
 * bookmark) by writing each with Serialize under serializer flags and comparing against pinned
 * text. The written text is then parsed back with Parse, and each element's attribute list is fed
 * to parseAttributeList to check that values round-trip. The element prefix depends on both the
 * record and the flags. Reading tests pin which prefixes are stripped, how enumerated, colour and
 * number-list attributes are parsed, and which malformed input throws.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/Bookmark.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Source.h"
#include "dwf/package/Units.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using namespace packagetest;

namespace {

// Held as unsigned so the rows below can or them together, such as descriptor with an eModel or
// ePlot section.
const unsigned kManifest = DWFXMLSerializable::eManifest;
const unsigned kDescriptor = DWFXMLSerializable::eDescriptor;
const unsigned kEModel = DWFXMLSerializable::eEModelSection;
const unsigned kEPlot = DWFXMLSerializable::eEPlotSection;

// Pinned text of each record under the flags that choose its prefix.
TEST(PackageRecordsTest, WrittenForms) {
    // Arguments are href, provider and objectId, as the written text shows; the "&" checks that
    // the provider is written escaped as "&amp;".
    DWFSource source(u"src.dwg", u"Kestrin & co", u"S1");
    // Code 2 names "m"; 7 lies outside the five named codes, so that record writes no type
    // attribute at all.
    DWFUnits metres(2), unknown(7);
    DWFInterface interface(u"3D", u"http://example.invalid/viewers", u"I1");
    DWFPaper defaultPaper;
    const double clip[4] = {1, 2, 3.5, 4};
    // The colour is split into bytes: 0x10, 0x20 and 0x30 are written as "16 32 48".
    DWFPaper paper(210, 297, DWFPaper::eMillimeters, 0x102030, clip, true);
    const double origin[3] = {1, 2, 3};
    const double rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    DWFCoordinateSystem system(DWFCoordinateSystem::eMarkedUp, origin, rotation, u"cs", u"ID");

    // One expectation per row: a record, the flags to write it under, and its exact text.
    struct Row {
        DWFXMLSerializable* record;
        unsigned flags;
        const char* expected;
    } rows[] = {
        {&source, kDescriptor | kEModel, "<dwf:Source provider=\"Kestrin &amp; co\" href=\"src.dwg\" objectId=\"S1\"/>"},
        {&metres, kDescriptor | kEModel, "<eModel:Units type=\"m\"/>"},
        {&metres, kManifest, "<dwf:Units type=\"m\"/>"},
        {&unknown, kDescriptor | kEModel, "<eModel:Units/>"},
        {&interface, kManifest,
         "<dwf:Interface objectId=\"I1\" name=\"3D\" href=\"http://example.invalid/viewers\"/>"},
        {&defaultPaper, kDescriptor | kEPlot,
         "<ePlot:Paper units=\"in\" width=\"0\" height=\"0\" color=\"255 255 255\"/>"},
        {&paper, kManifest, "<Paper units=\"mm\" width=\"210\" height=\"297\" color=\"16 32 48\" clip=\"1 2 3.5 4\"/>"},
        {&system, kDescriptor | kEPlot,
         "<ePlot:CoordinateSystem type=\"markedup\" originX=\"1\" originY=\"2\" originZ=\"3\" "
         "rotation=\"0 1 0 -1 0 0 0 0 1\" name=\"cs\" id=\"ID\"/>"},
        {&system, kManifest,
         "<CoordinateSystem type=\"markedup\" originX=\"1\" originY=\"2\" originZ=\"3\" "
         "rotation=\"0 1 0 -1 0 0 0 0 1\" name=\"cs\" id=\"ID\"/>"},
    };
    // Fragments are gathered so ExpectWellFormed can check every written form, not just compare
    // strings.
    std::vector<std::string> fragments;
    for (const Row& row : rows) {
        const std::string text = Serialize(*row.record, row.flags);
        EXPECT_EQ(text, row.expected);
        fragments.push_back(text);
    }
    ExpectWellFormed(fragments);
}

TEST(PackageRecordsTest, UnitCodes) {
    const char* names[] = {"mm", "cm", "m", "in", "ft"};
    // Codes 0 to 4 map in order to the names; -1 falls outside them and gives an empty type.
    for (int code = 0; code < 5; ++code) {
        EXPECT_EQ(Utf8(DWFUnits(code).type()), names[code]);
    }
    EXPECT_TRUE(DWFUnits(-1).type().empty());
    DWFUnits units;
    // Units accept a null list without throwing, unlike the five records checked at the end of
    // ReadingRules.
    units.parseAttributeList(nullptr);
    // Attribute lists are name/value pairs ended by two nulls; the "eModel:" prefix is stripped
    // before matching "type".
    const char* attributes[] = {"eModel:type", "ft", nullptr, nullptr};
    units.parseAttributeList(attributes);
    EXPECT_EQ(Utf8(units.type()), "ft");
}

TEST(PackageRecordsTest, RecordsReadWhatTheyWrite) {
    // A non-ASCII href checks that text survives the write and read unchanged.
    DWFSource source(u"h\u00E9", u"p", u"o");
    DWFInterface interface(u"n", u"h", u"o");
    // Extreme and repeating values (-1e-300, 1e300, and 1/3 below) require numbers to be written
    // precisely enough to read back bit-for-bit equal.
    const double clip[4] = {0.25, -1e-300, 1e300, 4};
    DWFPaper paper(8.5, 11, DWFPaper::eInches, 0xFF0080, clip, false);
    const double origin[3] = {0.1, -0.2, 1.0 / 3.0};
    const double rotation[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    DWFCoordinateSystem system(DWFCoordinateSystem::ePublished, origin, rotation, u"name", u"sys");

    // Four records are written into one text; Parse returns their elements in document order, so
    // e[0] to e[3] follow the order written.
    std::vector<ParsedElement> e = Parse(Serialize(source, kDescriptor) + Serialize(interface, kManifest) +
                                         Serialize(paper, kDescriptor) + Serialize(system, kDescriptor));
    ASSERT_EQ(e.size(), 4u);
    DWFSource source2;
    source2.parseAttributeList(e[0].list());
    EXPECT_TRUE(source2.href() == source.href());
    EXPECT_TRUE(source2.provider() == source.provider());
    EXPECT_TRUE(source2.objectID() == source.objectID());
    DWFInterface interface2;
    interface2.parseAttributeList(e[1].list());
    EXPECT_EQ(Utf8(interface2.name()) + Utf8(interface2.href()) + Utf8(interface2.objectID()), "nho");
    DWFPaper paper2;
    paper2.parseAttributeList(e[2].list());
    EXPECT_EQ(paper2.width(), 8.5);
    EXPECT_EQ(paper2.height(), 11);
    EXPECT_EQ(paper2.units(), DWFPaper::eInches);
    EXPECT_EQ(paper2.color(), 0xFF0080u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(paper2.clip()[i], clip[i]);
    }
    DWFCoordinateSystem system2;
    system2.parseAttributeList(e[3].list());
    EXPECT_EQ(system2.type(), DWFCoordinateSystem::ePublished);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(system2.origin()[i], origin[i]);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(system2.rotation()[i], rotation[i]);
    }
    EXPECT_EQ(Utf8(system2.name()), "name");
    EXPECT_EQ(Utf8(system2.coordinateSystemID()), "sys");

    // Copies carry the values but not the properties.
    system.addProperty(u"k", u"v");
    DWFCoordinateSystem copy(system);
    // system2 was read from attributes alone and has no properties, so equal text shows that the
    // copy writes no properties block.
    EXPECT_EQ(Serialize(copy, kManifest), Serialize(system2, kManifest));
    EXPECT_EQ(copy.findProperty(u"k"), nullptr);
}

TEST(PackageRecordsTest, ReadingRules) {
    // Interfaces strip only "dwf:"; the other records any of the four package prefixes.
    const char* interfaceAttributes[] = {"ePlot:name", "no", "dwf:href", "yes", nullptr, nullptr};
    DWFInterface interface;
    interface.parseAttributeList(interfaceAttributes);
    EXPECT_TRUE(interface.name().empty());
    EXPECT_EQ(Utf8(interface.href()), "yes");
    // Both names become "href" once the prefix is stripped; the first value is kept and the later
    // "later" does not override it.
    const char* sourceAttributes[] = {"ePlot:href", "yes", "href", "later", nullptr, nullptr};
    DWFSource source;
    source.parseAttributeList(sourceAttributes);
    EXPECT_EQ(Utf8(source.href()), "yes");

    // Each row holds one attribute pair; the two terminating nulls are appended in the loop before
    // parsing.
    struct PaperRow {
        std::vector<const char*> attributes;
        int units;
        unsigned color;
        bool show;
    } papers[] = {
        {{"units", "millimeters"}, DWFPaper::eMillimeters, 0xFFFFFF, false},
        {{"units", "Inches"}, DWFPaper::eInches, 0xFFFFFF, false},
        {{"units", "feet"}, DWFPaper::eUnknown, 0xFFFFFF, false},
        {{"color", "1 2 300"}, DWFPaper::eUnknown, 0x01022C, false},
        {{"color", "-1 0 0"}, DWFPaper::eUnknown, 0xFF0000, false},
        {{"color", "7"}, DWFPaper::eUnknown, 0x07FFFF, false},
        {{"show", "yes"}, DWFPaper::eUnknown, 0xFFFFFF, true},
        {{"show", "false"}, DWFPaper::eUnknown, 0xFFFFFF, false},
    };
    // Colour worked cases: "1 2 300" keeps 300 mod 256 = 0x2C, giving 0x01022C; "-1" becomes 0xFF;
    // "7" sets only red, and green and blue keep their default 0xFF. Units match
    // case-insensitively ("Inches"), and "feet" gives eUnknown.
    for (PaperRow& row : papers) {
        row.attributes.push_back(nullptr);
        row.attributes.push_back(nullptr);
        DWFPaper paper;
        paper.parseAttributeList(row.attributes.data());
        EXPECT_EQ(paper.units(), row.units) << row.attributes[1];
        EXPECT_EQ(paper.color(), row.color) << row.attributes[1];
        EXPECT_EQ(paper.show(), row.show) << row.attributes[1];
        // "show" is read but never written.
        EXPECT_EQ(Serialize(paper, 0).find("show"), std::string::npos);
    }
    // A component too large for its integer type raises an overflow exception rather than
    // wrapping.
    const char* hugeColor[] = {"color", "1 99999999999 3", nullptr, nullptr};
    EXPECT_THROW(DWFPaper().parseAttributeList(hugeColor), DWFOverflowException);

    // Short number lists keep the defaults of the numbers they do not reach.
    const char* shortLists[] = {"clip", "5 6", "rotation", "2 0", "type", "published", nullptr, nullptr};
    DWFPaper paper;
    paper.parseAttributeList(shortLists);
    // "5 6" fills clip[0] and clip[1]; clip[2] keeps its default of 0.
    EXPECT_EQ(paper.clip()[1], 6);
    EXPECT_EQ(paper.clip()[2], 0);
    DWFCoordinateSystem system;
    system.parseAttributeList(shortLists);
    // "2 0" replaces the first two rotation entries; the diagonal entries [4] and [8] keep the
    // identity's 1.
    EXPECT_EQ(system.rotation()[0], 2);
    EXPECT_EQ(system.rotation()[1], 0);
    EXPECT_EQ(system.rotation()[4], 1);
    EXPECT_EQ(system.rotation()[8], 1);
    EXPECT_EQ(system.type(), DWFCoordinateSystem::ePublished);
    // Type matching is case-sensitive, unlike paper units: "Published" is not recognised and the
    // type reverts to eMarkedUp.
    const char* otherType[] = {"type", "Published", nullptr, nullptr};
    system.parseAttributeList(otherType);
    EXPECT_EQ(system.type(), DWFCoordinateSystem::eMarkedUp);

    // A null attribute list is an invalid argument for each of these records.
    EXPECT_THROW(DWFSource().parseAttributeList(nullptr), DWFInvalidArgumentException);
    EXPECT_THROW(DWFInterface().parseAttributeList(nullptr), DWFInvalidArgumentException);
    EXPECT_THROW(DWFPaper().parseAttributeList(nullptr), DWFInvalidArgumentException);
    EXPECT_THROW(DWFBookmark().parseAttributeList(nullptr), DWFInvalidArgumentException);
    EXPECT_THROW(DWFCoordinateSystem().parseAttributeList(nullptr), DWFInvalidArgumentException);
}

// An empty coordinate system ID is filled in on the first serialization and must stay the same on
// later ones.
TEST(PackageRecordsTest, CoordinateSystemIdIsGeneratedOnce) {
    DWFCoordinateSystem system;
    system.addProperty(u"Label", u"value", u"cat");
    DWFUUID ids;
    DWFBufferOutputStream memory(1024, -1);
    DWFXMLSerializer serializer(ids);
    serializer.attach(memory);
    // The object is written twice through one serializer; the ID is captured after the first pass
    // and compared after the second.
    system.serializeXML(serializer, kDescriptor);
    const DWFString first = system.coordinateSystemID();
    system.serializeXML(serializer, kDescriptor);
    serializer.detach();
    // The generated ID is 22 characters long.
    EXPECT_EQ(first.chars(), 22u);
    EXPECT_TRUE(system.coordinateSystemID() == first);
    const std::string text(static_cast<const char*>(memory.rawBuffer()), memory.bytes());
    ExpectWellFormed({text});
    std::vector<ParsedElement> e = Parse(text);
    // Properties are written as child elements, dwf:Properties then dwf:Property, after the
    // system's own element.
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e[0].name, "dwf:CoordinateSystem");
    EXPECT_EQ(e[1].name, "dwf:Properties");
    EXPECT_EQ(e[2].name, "dwf:Property");
}

TEST(PackageRecordsTest, BookmarkTrees) {
    DWFBookmark empty;
    // A bookmark with no children writes nothing at all.
    EXPECT_EQ(Serialize(empty, kDescriptor | kEPlot), "");

    // The root's own name and href are never written; only its child elements carry attributes.
    DWFBookmark root(u"ignored", u"ignored");
    DWFBookmark* first = new DWFBookmark(u"One", u"#1");
    first->addChild(new DWFBookmark(u"One.a", u"#1a"));
    root.addChild(first);
    // Adding a child that is already held, or a null, leaves the tree unchanged, so "One" appears
    // only once in the text.
    root.addChild(first);  // already held: ignored
    root.addChild(nullptr);
    // An empty href is omitted from the written element rather than written as href="".
    root.addChild(new DWFBookmark(u"Two", u""));
    const std::string text = Serialize(root, kDescriptor | kEPlot);
    EXPECT_EQ(text,
              "<ePlot:Bookmark><ePlot:Bookmark name=\"One\" href=\"#1\"><ePlot:Bookmark name=\"One.a\" href=\"#1a\"/>"
              "</ePlot:Bookmark><ePlot:Bookmark name=\"Two\"/></ePlot:Bookmark>");
    ExpectWellFormed({text});

    // The four elements come in document order (root, One, One.a, Two), so e[2] is the nested
    // "One.a".
    std::vector<ParsedElement> e = Parse(text);
    ASSERT_EQ(e.size(), 4u);
    DWFBookmark read;
    read.parseAttributeList(e[2].list());
    EXPECT_EQ(Utf8(read.name()), "One.a");
    EXPECT_EQ(Utf8(read.href()), "#1a");
}

}  // namespace
