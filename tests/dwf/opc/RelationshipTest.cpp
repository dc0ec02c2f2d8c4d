// Relationships, their container and the relationships-part reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OPCTestUtil.h"
#include "dwf/opc/Part.h"
#include "dwf/opc/RelationshipContainer.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

class TestPart : public OPCPart {};

// Drains a freshly produced stream into a string. The stream is deleted when the function returns,
// and later calls produce new streams.
std::string serialize(OPCRelationshipContainer& rContainer) {
    std::unique_ptr<DWFInputStream> pStream(rContainer.getInputStream());
    return opctest::readAll(*pStream);
}

// The buffer stream wraps sXML's bytes without copying them and lives only for the call to
// loadRelationships.
void load(OPCRelationshipContainer& rContainer, const std::string& sXML) {
    DWFBufferInputStream oStream(sXML.data(), sXML.size());
    rContainer.loadRelationships(oStream);
}

// Type strings used only as opaque keys for lookups and output.
const char* const kImage = "http://schemas.example.com/image";
const char* const kLink = "http://schemas.example.com/hyperlink";

}  // namespace

TEST(OPCRelationshipTest, ParsesFirstOccurrenceOfEachAttribute) {
    OPCRelationship oRel;
    // The list alternates names and values and ends with nullptr. For a repeated Target or Type
    // the first value wins ("a.xml", "t1"), and the unknown "Other" is skipped.
    const char* aAttributes[] = {"Id", "rId1", "Target", "a.xml", "Other", "x", "Target", "b.xml",
                                 "TargetMode", "External", "Type", "t1", "Type", "t2", nullptr};
    oRel.parseAttributeList(aAttributes);
    EXPECT_EQ(opctest::utf8(oRel.id()), "rId1");
    EXPECT_EQ(opctest::utf8(oRel.targetUri()), "a.xml");
    EXPECT_EQ(opctest::utf8(oRel.type()), "t1");
    EXPECT_EQ(oRel.targetMode(), OPCRelationship::eExternal);

    OPCRelationship oLower;
    // TargetMode is matched case-sensitively, so "external" leaves the mode internal.
    const char* aLower[] = {"TargetMode", "external", nullptr};
    oLower.parseAttributeList(aLower);
    EXPECT_EQ(oLower.targetMode(), OPCRelationship::eInternal);

    try {
        // A null list raises rather than being treated as empty.
        oLower.parseAttributeList(static_cast<const char**>(nullptr));
        FAIL() << "a null list must raise";
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(DWFString(e.message()), DWFString("No attributes provided"));
    }
}

// targetPartName resolves an internal target against the source part name, as OPCPartName::resolve
// does. It gives "" for external targets, empty targets and targets that climb above the root.
TEST(OPCRelationshipTest, TargetPartNameResolvesOrNamesNothing) {
    struct Row {
        const char* zTarget;
        const char* zMode;
        const char* zSource;
        const char* zPartName;  // "" names no part
    };
    const Row aRows[] = {
        {"media/a.png", nullptr, "/dwf/doc.xml", "/dwf/media/a.png"},
        {"/dwf/doc.xml", nullptr, "", "/dwf/doc.xml"},
        {"../../etc/passwd", nullptr, "/dwf/doc.xml", ""},
        {"media/a.png", "External", "/dwf/doc.xml", ""},
        {"https://example.com/", "external", "/", ""},  // not external, and not a part either
        {"", nullptr, "/", ""},
    };
    for (const Row& r : aRows) {
        OPCRelationship oRel;
        // When zMode is null, the third entry is nullptr and ends the list there, so no TargetMode
        // is read. The first row therefore parses only Target "media/a.png".
        const char* aAttributes[] = {"Target", r.zTarget, r.zMode != nullptr ? "TargetMode" : nullptr, r.zMode, nullptr};
        oRel.parseAttributeList(aAttributes);
        EXPECT_EQ(opctest::utf8(oRel.targetPartName(DWFString(r.zSource))), r.zPartName) << r.zTarget;
    }
    // A relationship made in memory resolves its target part's uri.
    TestPart oTarget;
    oTarget.setPath(DWFString("/dwf"));
    oTarget.setName(DWFString("b.xml"));
    // A relationship built from a part object takes its target from that part's uri, "/dwf/b.xml",
    // whatever source is passed.
    OPCRelationship oMade(&oTarget, DWFString(kImage));
    EXPECT_EQ(opctest::utf8(oMade.targetPartName(DWFString("/"))), "/dwf/b.xml");
}

TEST(OPCRelationshipContainerTest, AddRefusesMissingTargetOrType) {
    OPCRelationshipContainer oContainer;
    TestPart oPart;
    // Each refused call raises before anything is stored, which the final count of zero confirms.
    EXPECT_THROW(oContainer.addRelationship(nullptr, DWFString(kImage)), DWFInvalidArgumentException);
    EXPECT_THROW(oContainer.addRelationship(&oPart, DWFString()), DWFInvalidArgumentException);
    EXPECT_THROW(oContainer.deleteRelationshipsByTarget(nullptr), DWFInvalidArgumentException);
    EXPECT_EQ(oContainer.relationshipCount(), 0u);
}

TEST(OPCRelationshipContainerTest, QueriesAnswerCopiesOrNone) {
    OPCRelationshipContainer oContainer;
    TestPart oA, oB;
    oA.setPath(DWFString("/"));
    oA.setName(DWFString("a.xml"));
    oB.setPath(DWFString("/dir"));
    oB.setName(DWFString("b.png"));
    // Queries return a new iterator, or nullptr when nothing matches, including on an empty
    // container.
    EXPECT_EQ(oContainer.relationships(), nullptr);
    OPCRelationship* p1 = oContainer.addRelationship(&oA, DWFString(kImage));
    OPCRelationship* p2 = oContainer.addRelationship(&oB, DWFString(kImage));
    OPCRelationship* p3 = oContainer.addRelationship(&oA, DWFString(kLink), OPCRelationship::eExternal);

    EXPECT_EQ(oContainer.relationshipsByType(DWFString("http://none")), nullptr);
    // Type matching is case-sensitive, so an upper-cased type finds nothing.
    EXPECT_EQ(oContainer.relationshipsByType(DWFString("HTTP://SCHEMAS.EXAMPLE.COM/IMAGE")), nullptr);
    std::unique_ptr<OPCRelationshipIterator> pByType(oContainer.relationshipsByType(DWFString(kImage)));
    ASSERT_TRUE(pByType);
    EXPECT_EQ(pByType->get(), p1);
    pByType->next();
    EXPECT_EQ(pByType->get(), p2);
    // next() returns false once it moves past the last match.
    EXPECT_FALSE(pByType->next());

    std::unique_ptr<OPCRelationshipIterator> pByUri(oContainer.relationshipsByTargetUri(DWFString("/dir/b.png")));
    ASSERT_TRUE(pByUri);
    EXPECT_EQ(pByUri->get(), p2);

    // Deleting while walking a copy is safe.
    std::unique_ptr<OPCRelationshipIterator> pByTarget(oContainer.relationshipsByTarget(&oA));
    ASSERT_TRUE(pByTarget);
    // p1 and p3 both target oA, so both are deleted and only p2 is left.
    for (; pByTarget->valid(); pByTarget->next()) {
        EXPECT_TRUE(oContainer.deleteRelationship(pByTarget->get()));
    }
    EXPECT_EQ(oContainer.relationshipCount(), 1u);
    EXPECT_FALSE(oContainer.deleteRelationship(p3));  // already gone
    // Deleting by target removes p2, the one relationship left for oB.
    oContainer.deleteRelationshipsByTarget(&oB);
    EXPECT_EQ(oContainer.relationshipCount(), 0u);
}

TEST(OPCRelationshipContainerTest, WrittenXMLIsExactAndKeepsGeneratedIds) {
    OPCRelationshipContainer oContainer;
    TestPart oA, oB;
    oA.setPath(DWFString("/"));
    // The '&' in the name must come out as "&amp;" inside the Target attribute.
    oA.setName(DWFString("a&b.xml"));
    oB.setName(DWFString("http://example.com/x"));
    oContainer.addRelationship(&oA, DWFString(kImage))->setId(DWFString("rId1"));
    // No id is set here, so one is generated on the first write.
    OPCRelationship* pLink = oContainer.addRelationship(&oB, DWFString(kLink), OPCRelationship::eExternal);

    const std::string sFirst = serialize(oContainer);
    // Attributes are written in the order Target, TargetMode (only when external), Id, Type. The
    // prefix stops right after the "_" that starts the generated id.
    const std::string sPrefix =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Target=\"/a&amp;b.xml\" Id=\"rId1\" Type=\"http://schemas.example.com/image\"/>"
        "<Relationship Target=\"http://example.com/x\" TargetMode=\"External\" Id=\"_";
    ASSERT_EQ(sFirst.compare(0, sPrefix.size(), sPrefix), 0) << sFirst;
    const std::string sId = opctest::utf8(pLink->id());
    ASSERT_EQ(sId.size(), 37u) << sId;  // "_" and a 36-character identifier
    EXPECT_EQ(sId[0], '_');
    EXPECT_EQ(serialize(oContainer), sFirst);  // the id is kept for later writes
}

TEST(OPCRelationshipContainerTest, WrittenXMLPassesOutsideParsers) {
    OPCRelationshipContainer oContainer;
    TestPart oA, oB;
    oA.setPath(DWFString("/word"));
    // The name holds a non-ASCII letter and angle brackets, and the external URL holds '&' and
    // '?'. All of them must be escaped so that standard parsers read them back unchanged.
    oA.setName(DWFString(u"caf\u00e9 <1>.xml"));
    oB.setName(DWFString("https://example.com/?a=1&b=2"));
    oContainer.addRelationship(&oA, DWFString(kImage))->setId(DWFString("rId1"));
    oContainer.addRelationship(&oB, DWFString(kLink), OPCRelationship::eExternal)->setId(DWFString("rId2"));
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("doc.xml.rels");
    testsupport::writeFile(sPath, serialize(oContainer));

    std::string sOut;
    // The script parses the file with Python's ElementTree and prints Id, mode and Target for each
    // relationship. A non-zero exit means a parse error or a failed assertion, and its output is
    // shown.
    ASSERT_EQ(testsupport::runPython(R"(
import sys, xml.etree.ElementTree as ET
ns = '{http://schemas.openxmlformats.org/package/2006/relationships}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == ns + 'Relationships', root.tag
for r in root.findall(ns + 'Relationship'):
    print(r.get('Id'), r.get('TargetMode', 'Internal'), r.get('Target'))
)", {sPath}, &sOut), 0) << sOut;
    // The printed targets match the original text, so every escape decodes back. The é comes out
    // as its two UTF-8 bytes.
    EXPECT_EQ(sOut, "rId1 Internal /word/caf\xc3\xa9 <1>.xml\nrId2 External https://example.com/?a=1&b=2\n");
    // The xmllint check runs only where the tool is installed; --nonet keeps it from fetching
    // anything over the network.
    if (testsupport::haveTool("xmllint")) {
        EXPECT_EQ(testsupport::run("xmllint --noout --nonet '" + sPath + "'", &sOut), 0) << sOut;
    }
}

TEST(OPCRelationshipContainerTest, RoundTripIntoFreshContainerAndWriteAgain) {
    OPCRelationshipContainer oWritten;
    TestPart oA, oB;
    oA.setPath(DWFString("/dwf/documents"));
    oA.setName(DWFString("manifest.xml"));
    oB.setName(DWFString("http://example.com/"));
    oWritten.addRelationship(&oA, DWFString(kImage))->setId(DWFString("R1"));
    oWritten.addRelationship(&oB, DWFString(kLink), OPCRelationship::eExternal)->setId(DWFString("R2"));
    const std::string sXML = serialize(oWritten);

    OPCRelationshipContainer oRead;
    load(oRead, sXML);
    ASSERT_EQ(oRead.relationshipCount(), 2u);
    std::unique_ptr<OPCRelationshipIterator> pIt(oRead.relationships());
    OPCRelationship* p = pIt->get();
    // A relationship read from XML has no target part object, only the text of its Target.
    EXPECT_EQ(p->target(), nullptr);
    EXPECT_EQ(opctest::utf8(p->targetUri()), "/dwf/documents/manifest.xml");
    EXPECT_EQ(opctest::utf8(p->id()), "R1");
    EXPECT_EQ(opctest::utf8(p->type()), kImage);
    EXPECT_EQ(p->targetMode(), OPCRelationship::eInternal);
    pIt->next();
    p = pIt->get();
    EXPECT_EQ(opctest::utf8(p->targetUri()), "http://example.com/");
    EXPECT_EQ(p->targetMode(), OPCRelationship::eExternal);

    // A read container has no target parts; writing it again keeps its Target texts.
    EXPECT_EQ(serialize(oRead), sXML);

    // Loading into a container that already holds relationships raises, and the count afterwards
    // shows the existing two were neither cleared nor added to.
    try {
        load(oRead, sXML);
        FAIL() << "a second load must raise";
    } catch (const DWFUnexpectedException& e) {
        EXPECT_EQ(DWFString(e.message()), DWFString("This RelationshipsContainer already contains Relationships."));
    }
    EXPECT_EQ(oRead.relationshipCount(), 2u);
}

TEST(OPCRelationshipContainerTest, ReadsOfficeStyleRelationshipParts) {
    // The shape of a word processor's document relationships, with prefixes and a
    // Relationship nested where no schema puts it.
    const std::string sXML =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"https://example.com/\" TargetMode=\"External\"/>"
        "<Other><Relationship Id=\"rId3\" Type=\"t\" Target=\"media/image1.png\"></Relationship></Other>"
        "<x:Relationship Id=\"ignored\" Type=\"t\" Target=\"x\"/>"
        "</Relationships>";
    OPCRelationshipContainer oRead;
    load(oRead, sXML);
    // Three are kept: rId1, rId2 and rId3, which is nested inside Other. The "x:"-prefixed element
    // is not counted.
    ASSERT_EQ(oRead.relationshipCount(), 3u);
    std::unique_ptr<OPCRelationshipIterator> pExternal(oRead.relationshipsByTargetUri(DWFString("https://example.com/")));
    ASSERT_TRUE(pExternal);
    EXPECT_EQ(pExternal->get()->targetMode(), OPCRelationship::eExternal);
    // Read targets keep their text as written, so the nested one is found by its relative form,
    // not a resolved "/..." name.
    std::unique_ptr<OPCRelationshipIterator> pNested(oRead.relationshipsByTargetUri(DWFString("media/image1.png")));
    EXPECT_TRUE(pNested);
}

TEST(OPCRelationshipContainerTest, HostileDocuments) {
    struct Row {
        const char* zName;
        std::string sXML;
        bool bRaises;
        std::size_t nKept;  // relationships in the container afterwards
    };
    const std::string sHead = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Relationships completed before a parse error stay in the container, as the truncated row's
    // count of 1 shows. Loading does not resolve targets, so a target above the root and two
    // identical ids are both kept. An element with no attributes still adds one relationship. A
    // document with a wrong root loads without error and adds nothing.
    const Row aRows[] = {
        {"empty input", "", true, 0},
        {"not XML", "garbage", true, 0},
        {"truncated after one", sHead + "<Relationship Id=\"a\" Target=\"x\" Type=\"t\"/><Relationship Id=\"b\"", true, 1},
        {"unclosed root", sHead + "<Relationship Id=\"a\" Target=\"x\" Type=\"t\"/>", true, 1},
        {"duplicate attribute", sHead + "<Relationship Id=\"a\" Id=\"b\"/></Relationships>", true, 0},
        {"external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + sHead +
                                "<Relationship Id=\"a\" Target=\"&e;\" Type=\"t\"/></Relationships>",
         true, 0},
        {"unclosed Relationship", sHead + "<Relationship Id=\"a\"><Relationship Id=\"b\"/></Relationships>", true, 1},
        {"no attributes", sHead + "<Relationship/></Relationships>", false, 1},
        {"dangling target", sHead + "<Relationship Id=\"a\" Target=\"../../../etc/passwd\" Type=\"t\"/></Relationships>",
         false, 1},
        {"self cycle", sHead + "<Relationship Id=\"a\" Target=\"/_rels/.rels\" Type=\"t\"/>"
                               "<Relationship Id=\"a\" Target=\"/_rels/.rels\" Type=\"t\"/></Relationships>",
         false, 2},
        {"wrong root", "<Foo><Bar/></Foo>", false, 0},
    };
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.zName);
        OPCRelationshipContainer oRead;
        if (r.bRaises) {
            // Any DWFException subclass satisfies the rows that expect a raise.
            EXPECT_THROW(load(oRead, r.sXML), DWFException);
        } else {
            EXPECT_NO_THROW(load(oRead, r.sXML));
        }
        // The count is checked whether or not the load raised.
        EXPECT_EQ(oRead.relationshipCount(), r.nKept);
    }
}

TEST(OPCRelationshipContainerReaderTest, FilterSeesEachRelationshipFirst) {
    // A filter that renames what passes and a container that keeps it.
    class Renamer : public OPCRelationshipContainerReader {
    public:
        // The container keeps the pointer the filter returns, so the filter's changes are what is
        // stored.
        OPCRelationship* provideRelationship(OPCRelationship* p) override {
            ++nSeen;
            p->setId(DWFString("renamed"));
            return p;
        }
        int nSeen = 0;
    };
    Renamer oFilter;
    OPCRelationshipContainer oContainer;
    oContainer.setFilter(&oFilter);
    // This root has no namespace declaration, yet the relationship is still read and passed to the
    // filter.
    load(oContainer, "<Relationships><Relationship Id=\"a\" Target=\"x\" Type=\"t\"/></Relationships>");
    EXPECT_EQ(oFilter.nSeen, 1);
    std::unique_ptr<OPCRelationshipIterator> pIt(oContainer.relationships());
    EXPECT_EQ(opctest::utf8(pIt->get()->id()), "renamed");

    // A reader without the relationship bit builds nothing.
    OPCRelationshipContainerReader oOff(0);
    // A null attribute list is passed here. With the relationship bit off, nothing parses it, so
    // the call must neither raise nor build a relationship.
    oOff.notifyStartElement("Relationship", nullptr);
    oOff.notifyEndElement("Relationship");
}
