// The document sequence: its documents, its XML, and the manifest references read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DWFXTestUtil.h"
#include "dwf/dwfx/Constants.h"
#include "dwf/dwfx/DocumentSequence.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Creates a document on the heap, named by folder and file name. Each caller decides whether the
// sequence owns it.
DWFXDWFDocument* makeDocument(const char* zPath, const char* zName) {
    DWFXDWFDocument* p = new DWFXDWFDocument;
    p->setPath(DWFString(zPath));
    p->setName(DWFString(zName));
    return p;
}

// Returns the XML the part writes, read whole through its input stream.
std::string written(OPCXMLPart& rPart) {
    rPart.setUseTempFile(false);
    std::unique_ptr<DWFInputStream> p(rPart.getInputStream());
    return dwfxtest::readAll(*p);
}

// Copies the sequence's documents in order and deletes the iterator.
std::vector<DWFXDWFDocument*> documentsOf(DWFXDWFDocumentSequence& r) {
    std::unique_ptr<DWFIterator<DWFXDWFDocument*> > p(r.documents());
    std::vector<DWFXDWFDocument*> o;
    for (; p->valid(); p->next()) o.push_back(p->get());
    return o;
}

// Changes every reference it is given.
class PrefixingFilter : public DWFXDWFDocumentSequenceReader {
public:
    // Called for each Source read, and its result is what the sequence keeps, so "/m.xml" becomes
    // "/filtered/m.xml".
    DWFString provideManifestURI(const DWFString& z) override {
        DWFString zOut("/filtered");
        zOut.append(z);
        return zOut;
    }
};

}  // namespace

TEST(DWFXDWFDocumentSequenceTest, WritesItsDocumentsInOrder) {
    DWFXDWFDocumentSequence oSequence;
    // The uri has no leading slash, while the relationships uri has one. An empty sequence still
    // writes its root element with the namespace.
    EXPECT_EQ(dwfxtest::utf8(oSequence.uri()), "DWFDocumentSequence.dwfseq");
    EXPECT_EQ(dwfxtest::utf8(oSequence.relationshipUri()), "/_rels/DWFDocumentSequence.dwfseq.rels");
    EXPECT_EQ(written(oSequence),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "<DWFDocumentSequence xmlns=\"http://schemas.kestrin.invalid/dwfx/2006/11\"/>");

    DWFXDWFDocument* pA = makeDocument("/dwf/documents/A", "manifest.xml");
    DWFXDWFDocument* pB = makeDocument("/dwf/documents/B", "manifest.xml");
    DWFXDWFDocument oObserved;
    oObserved.setPath(DWFString("/dwf/documents/C"));
    oObserved.setName(DWFString("manifest.xml"));
    // B is appended, A is inserted after nullptr and so goes first, and the observed C goes after
    // A, giving A, C, B. Adding A again or adding null is refused and changes nothing.
    EXPECT_TRUE(oSequence.addDocument(pB, true));
    EXPECT_TRUE(oSequence.insertDocument(pA, nullptr, true));
    EXPECT_TRUE(oSequence.insertDocument(&oObserved, pA, false));
    EXPECT_FALSE(oSequence.addDocument(pA, true));          // already there
    EXPECT_FALSE(oSequence.addDocument(nullptr, true));
    EXPECT_EQ(documentsOf(oSequence), (std::vector<DWFXDWFDocument*>{pA, &oObserved, pB}));
    EXPECT_EQ(written(oSequence),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "<DWFDocumentSequence xmlns=\"http://schemas.kestrin.invalid/dwfx/2006/11\">"
              "<ManifestReference Source=\"/dwf/documents/A/manifest.xml\"/>"
              "<ManifestReference Source=\"/dwf/documents/C/manifest.xml\"/>"
              "<ManifestReference Source=\"/dwf/documents/B/manifest.xml\"/>"
              "</DWFDocumentSequence>");

    // One "document" relationship per document.
    EXPECT_EQ(oSequence.relationshipCount(), 3u);
    std::unique_ptr<OPCRelationshipIterator> pRel(oSequence.relationshipsByTarget(pB));
    ASSERT_TRUE(pRel);
    EXPECT_EQ(dwfxtest::utf8(pRel->get()->type()), DWFXXML::kDocumentRelationshipType);
    EXPECT_EQ(dwfxtest::utf8(pRel->get()->targetUri()), "/dwf/documents/B/manifest.xml");

    // Removing releases without deleting, and takes the relationships along.
    EXPECT_TRUE(oSequence.removeDocument(pB));
    EXPECT_FALSE(oSequence.removeDocument(pB));
    EXPECT_EQ(pB->getOwner(), nullptr);
    EXPECT_EQ(oSequence.relationshipsByTarget(pB), nullptr);
    delete pB;
    EXPECT_TRUE(oSequence.removeDocument(&oObserved));
    EXPECT_EQ(documentsOf(oSequence), (std::vector<DWFXDWFDocument*>{pA}));
}

// Inserting after a document that is not in the sequence adds neither the document nor a
// relationship.
TEST(DWFXDWFDocumentSequenceTest, InsertAfterAnAbsentDocumentIsRefused) {
    DWFXDWFDocumentSequence oSequence;
    DWFXDWFDocument oAbsent, oNew;
    oNew.setName(DWFString("n.xml"));
    EXPECT_FALSE(oSequence.insertDocument(&oNew, &oAbsent, false));
    EXPECT_EQ(oSequence.relationshipCount(), 0u);
    EXPECT_TRUE(documentsOf(oSequence).empty());
}

// Deleting an observed document elsewhere removes it from the sequence together with its
// relationship. Writing the relationships afterwards then names only the owned document.
TEST(DWFXDWFDocumentSequenceTest, ObservedDocumentDeletedElsewhereLeavesWithItsRelationships) {
    DWFXDWFDocumentSequence oSequence;
    DWFXDWFDocument* pDoc = makeDocument("/d", "manifest.xml");
    DWFXDWFDocument* pKept = makeDocument("/k", "manifest.xml");
    oSequence.addDocument(pDoc, false);
    oSequence.addDocument(pKept, true);
    delete pDoc;
    EXPECT_EQ(documentsOf(oSequence), (std::vector<DWFXDWFDocument*>{pKept}));
    // Writing afterwards must not reach the dead part through a relationship.
    EXPECT_EQ(oSequence.relationshipCount(), 1u);
    std::unique_ptr<DWFInputStream> p(oSequence.getRelationshipsInputStream());
    EXPECT_NE(dwfxtest::readAll(*p).find("/k/manifest.xml"), std::string::npos);
    // And a sequence going first stops observing the documents it does not own.
    DWFXDWFDocument oLater;
    oLater.setName(DWFString("later.xml"));
    { DWFXDWFDocumentSequence oShort; oShort.addDocument(&oLater, false); }
}

// With no path set, relative references resolve from the root, so "a/manifest.xml" names
// "/a/manifest.xml". A reference without Source is kept as an empty text in both lists. Element
// names must match exactly. A reference that has a scheme, starts with two slashes, doubles a
// slash, encodes dots or uses backslashes names no part.
TEST(DWFXDWFDocumentSequenceTest, ReadsManifestReferencesInDocumentOrder) {
    struct tCase {
        const char* zName;
        const char* zDocument;
        std::vector<std::string> oURIs;
        std::vector<std::string> oPartNames;
    };
    const std::vector<tCase> kCases = {
        {"two references",
         "<?xml version=\"1.0\"?><DWFDocumentSequence xmlns=\"x\"><ManifestReference Source=\"/b/manifest.xml\"/>"
         "<ManifestReference Source=\"a/manifest.xml\"/></DWFDocumentSequence>",
         {"/b/manifest.xml", "a/manifest.xml"},
         {"/b/manifest.xml", "/a/manifest.xml"}},
        {"no Source gives an empty reference",
         "<DWFDocumentSequence><ManifestReference/><ManifestReference Other=\"x\" Source=\"m.xml\"/></DWFDocumentSequence>",
         {"", "m.xml"},
         {"", "/m.xml"}},
        {"the first Source counts, at any depth, under any root",
         "<Other><deep><ManifestReference Source=\"m.xml\" Source2=\"n.xml\"/></deep></Other>", {"m.xml"}, {"/m.xml"}},
        {"names are exact", "<DWFDocumentSequence><manifestreference Source=\"m.xml\"/><x:ManifestReference Source=\"n\"/>"
                            "</DWFDocumentSequence>", {}, {}},
        {"references leaving the package name no part",
         "<S><ManifestReference Source=\"../../etc/passwd\"/><ManifestReference Source=\"file:///etc/passwd\"/>"
         "<ManifestReference Source=\"//host/share/m.xml\"/><ManifestReference Source=\"/a//m.xml\"/>"
         "<ManifestReference Source=\"/a/%2e%2e/m.xml\"/><ManifestReference Source=\"a\\..\\m.xml\"/></S>",
         {"../../etc/passwd", "file:///etc/passwd", "//host/share/m.xml", "/a//m.xml", "/a/%2e%2e/m.xml", "a\\..\\m.xml"},
         {"", "", "", "", "", ""}},
    };
    for (const tCase& r : kCases) {
        DWFXDWFDocumentSequence oSequence;
        dwfxtest::TextStream oStream(r.zDocument);
        oSequence.loadSequence(oStream);
        EXPECT_EQ(dwfxtest::texts(oSequence.manifestURIs()), r.oURIs) << r.zName;
        EXPECT_EQ(dwfxtest::texts(oSequence.manifestPartNames()), r.oPartNames) << r.zName;
    }
}

// Relative references resolve from the sequence's folder. From "/dwfx/seq", "../documents/m.xml"
// gives "/dwfx/documents/m.xml", while "../../../m.xml" climbs above the root and gives an empty
// name.
TEST(DWFXDWFDocumentSequenceTest, ReferencesResolveAgainstTheSequencesOwnFolder) {
    DWFXDWFDocumentSequence oSequence;
    oSequence.setPath(DWFString("/dwfx/seq"));
    dwfxtest::TextStream oStream(
        "<S><ManifestReference Source=\"../documents/m.xml\"/><ManifestReference Source=\"../../../m.xml\"/></S>");
    oSequence.loadSequence(oStream);
    EXPECT_EQ(dwfxtest::texts(oSequence.manifestPartNames()), (std::vector<std::string>{"/dwfx/documents/m.xml", ""}));
}

// A filter set on the sequence sees every Source before it is stored.
TEST(DWFXDWFDocumentSequenceTest, FilterAndProviderFlags) {
    const char* const kDocument = "<S><ManifestReference Source=\"/m.xml\"/></S>";
    PrefixingFilter oFilter;
    DWFXDWFDocumentSequence oSequence;
    oSequence.setFilter(&oFilter);
    dwfxtest::TextStream oStream(kDocument);
    oSequence.loadSequence(oStream);
    EXPECT_EQ(dwfxtest::texts(oSequence.manifestURIs()), (std::vector<std::string>{"/filtered/m.xml"}));

    // With bit 0 clear nothing is read.
    struct Collecting : DWFXDWFDocumentSequenceReader {
        // 0xFE clears bit 0 of the reader's flags. With that bit clear, provideManifestURI is
        // never called, even when the parser is handed the reader directly.
        Collecting() : DWFXDWFDocumentSequenceReader(0xFE) {}
        DWFString provideManifestURI(const DWFString& z) override {
            o.push_back(dwfxtest::utf8(z));
            return z;
        }
        std::vector<std::string> o;
    } oOff;
    DWFXMLParser oParser(&oOff);
    dwfxtest::TextStream oAgain(kDocument);
    oParser.parseDocument(oAgain);
    EXPECT_TRUE(oOff.o.empty());
}

TEST(DWFXDWFDocumentSequenceTest, MalformedDocumentsRaiseAndKeepWhatWasRead) {
    // Empty input, text that is not XML, a cut-off attribute, a repeated attribute and an external
    // entity must each raise from loadSequence.
    const char* const kDocuments[] = {
        "",
        "not xml",
        "<S><ManifestReference Source=\"a.xml\"/><ManifestReference Source=\"b",
        "<S><ManifestReference Source=\"a.xml\" Source=\"b.xml\"/></S>",
        "<!DOCTYPE S [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><S><ManifestReference Source=\"&e;\"/></S>",
    };
    for (const char* z : kDocuments) {
        DWFXDWFDocumentSequence oSequence;
        dwfxtest::TextStream oStream(z);
        EXPECT_THROW(oSequence.loadSequence(oStream), DWFException) << z;
        for (const std::string& s : dwfxtest::texts(oSequence.manifestURIs())) {
            EXPECT_EQ(s.find("root:"), std::string::npos);
        }
    }
    // References completed before the failure stay, so only "a.xml" is kept from the cut document.
    DWFXDWFDocumentSequence oPartial;
    dwfxtest::TextStream oStream(kDocuments[2]);
    EXPECT_THROW(oPartial.loadSequence(oStream), DWFException);
    EXPECT_EQ(dwfxtest::texts(oPartial.manifestURIs()), (std::vector<std::string>{"a.xml"}));
}

// An exception thrown by the filter propagates from loadSequence with its own type. "a.xml" is
// kept, and "c.xml" is never reached.
TEST(DWFXDWFDocumentSequenceTest, AFilterRaisingInsideTheParserStopsItCleanly) {
    struct Raising : DWFXDWFDocumentSequenceReader {
        DWFString provideManifestURI(const DWFString& z) override {
            if (z == DWFString("bad.xml")) {
                OSTREL_THROW(DWFUnexpectedException, u"Refused", "test");
            }
            return z;
        }
    } oFilter;
    DWFXDWFDocumentSequence oSequence;
    oSequence.setFilter(&oFilter);
    dwfxtest::TextStream oStream(
        "<S><ManifestReference Source=\"a.xml\"/><ManifestReference Source=\"bad.xml\"/>"
        "<ManifestReference Source=\"c.xml\"/></S>");
    EXPECT_THROW(oSequence.loadSequence(oStream), DWFUnexpectedException);
    EXPECT_EQ(dwfxtest::texts(oSequence.manifestURIs()), (std::vector<std::string>{"a.xml"}));
}
