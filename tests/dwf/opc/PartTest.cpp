// Parts, XML parts and the part container.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OPCTestUtil.h"
#include "dwf/opc/Part.h"
#include "dwf/opc/PartContainer.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Adds nothing to OPCPart, so the tests exercise the base class's naming, stream, relationship and
// owner handling as they stand.
class TestPart : public OPCPart {};

// An XML part whose document is one element carrying a counter.
class CounterPart : public OPCXMLPart {
public:
    // Builds the document from nValue each time it is called, so the text shows which value was
    // current when a stream was produced.
    void serializeXML(DWFXMLSerializer& rSerializer) override {
        rSerializer.emitXMLHeader();
        rSerializer.startElement(DWFString("Counter"));
        rSerializer.addAttribute(DWFString("n"), nValue);
        rSerializer.endElement();
    }
    int nValue = 0;
};

// Converts an exception's message to UTF-8 so it can be compared with a literal by EXPECT_EQ.
std::string message(const DWFException& e) { return opctest::utf8(DWFString(e.message())); }

}  // namespace

TEST(OPCPartTest, NamesAndUris) {
    struct Row {
        const char* zPath;
        const char* zName;
        const char* zUri;
        const char* zRelationshipUri;
    };
    // uri() joins the path and name with one '/'. relationshipUri() puts "_rels/" before the last
    // segment and appends ".rels", e.g. "/dir" and "x.xml" give "/dir/_rels/x.xml.rels". An empty
    // path leaves the uri without a leading '/', but the relationship uri is still rooted at "/".
    // A ".." inside the name is kept as written, so "a/../b" splits at its last '/'.
    const Row aRows[] = {
        {"/", "x.xml", "/x.xml", "/_rels/x.xml.rels"},
        {"/dir", "x.xml", "/dir/x.xml", "/dir/_rels/x.xml.rels"},
        {"", "x.xml", "x.xml", "/_rels/x.xml.rels"},
        {"/", "DWFDocumentSequence.dwfseq", "/DWFDocumentSequence.dwfseq", "/_rels/DWFDocumentSequence.dwfseq.rels"},
        {"dwf/documents/x", "manifest.xml", "dwf/documents/x/manifest.xml", "dwf/documents/x/_rels/manifest.xml.rels"},
        {"/", "a/../b", "/a/../b", "/a/../_rels/b.rels"},
    };
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.zUri);
        TestPart oPart;
        oPart.setPath(DWFString(r.zPath));
        oPart.setName(DWFString(r.zName));
        EXPECT_EQ(opctest::utf8(oPart.uri()), r.zUri);
        EXPECT_EQ(opctest::utf8(oPart.relationshipUri()), r.zRelationshipUri);
    }

    TestPart oPart;
    // Names starting with '/' or ".." are refused by setName itself with one fixed message.
    // ADD_FAILURE records a name that did not raise and lets the loop go on to the next one.
    for (const char* zBad : {"/a.xml", "../a.xml", ".."}) {
        try {
            oPart.setName(DWFString(zBad));
            ADD_FAILURE() << zBad;
        } catch (const DWFUnexpectedException& e) {
            EXPECT_EQ(message(e), "A part name cannot start with '/' or '..'");
        }
    }
    // An empty name is accepted by setName; only uri() and relationshipUri() raise afterwards.
    oPart.setName(DWFString(""));
    try {
        oPart.uri();
        ADD_FAILURE() << "an unnamed part has no uri";
    } catch (const DWFUnexpectedException& e) {
        EXPECT_EQ(message(e), "No name was provided for the part. Cannot compute the uri.");
    }
    EXPECT_THROW(oPart.relationshipUri(), DWFUnexpectedException);
}

TEST(OPCPartTest, ContentStreamsDoNotTakeTheStoredStream) {
    static const char kBytes[] = "content";
    TestPart oPart;
    EXPECT_EQ(oPart.getInputStream(), nullptr);
    // The last argument true hands the stream to the part. size() reports 7, the length given to
    // the buffer stream, which leaves out the literal's terminating zero.
    oPart.setInputStream(new DWFBufferInputStream(kBytes, 7), 0, true);
    EXPECT_EQ(oPart.size(), 7u);
    // Each stream handed out reads the content from its start and may be deleted.
    for (int i = 0; i < 2; ++i) {
        // The caller deletes each stream it is given. The second pass reading the full text again
        // shows that deleting the first stream did not touch the part's stored stream.
        std::unique_ptr<DWFInputStream> pStream(oPart.getInputStream());
        ASSERT_TRUE(pStream);
        EXPECT_EQ(opctest::readAll(*pStream), "content");
    }
    // Replacing an owned stream deletes it (the sanitizer reports a leak otherwise).
    DWFBufferInputStream oOutside(kBytes, 3);
    // With false the part does not own oOutside, which lives on the stack and must not be deleted
    // by the part.
    oPart.setInputStream(&oOutside, 0, false);
    EXPECT_EQ(oPart.size(), 3u);
}

TEST(OPCPartTest, RelationshipsForwardAndRoundTrip) {
    TestPart oSource, oTarget;
    oSource.setPath(DWFString("/dwf"));
    oSource.setName(DWFString("doc.xml"));
    oTarget.setPath(DWFString("/dwf"));
    oTarget.setName(DWFString("image.png"));
    // addRelationship returns the new relationship. A fixed id is set so that it can be checked
    // after the relationships part is read back.
    oSource.addRelationship(&oTarget, DWFString("http://schemas.example.com/image"))->setId(DWFString("R1"));
    EXPECT_EQ(oSource.relationshipCount(), 1u);
    std::unique_ptr<DWFInputStream> pRels(oSource.getRelationshipsInputStream());

    TestPart oFresh;
    oFresh.loadRelationships(*pRels);
    ASSERT_EQ(oFresh.relationshipCount(), 1u);
    // The loaded relationship is found by the target uri written for it, which is oTarget's path
    // and name joined.
    std::unique_ptr<OPCRelationshipIterator> pIt(oFresh.relationshipsByTargetUri(DWFString("/dwf/image.png")));
    ASSERT_TRUE(pIt);
    EXPECT_EQ(opctest::utf8(pIt->get()->id()), "R1");
    oSource.deleteRelationshipsByTarget(&oTarget);
    EXPECT_EQ(oSource.relationshipCount(), 0u);
}

TEST(OPCXMLPartTest, EachStreamIsWrittenAfresh) {
    for (bool bTempFile : {true, false}) {
        SCOPED_TRACE(bTempFile ? "temporary file" : "memory");
        CounterPart oPart;
        // Temporary files are the default before setUseTempFile is called.
        EXPECT_TRUE(oPart.useTempFile());
        oPart.setUseTempFile(bTempFile);
        oPart.nValue = 1;
        // nValue changes between the two calls, so each stream's text shows the value at the time
        // it was requested.
        std::unique_ptr<DWFInputStream> pFirst(oPart.getInputStream());
        oPart.nValue = 2;
        std::unique_ptr<DWFInputStream> pSecond(oPart.getInputStream());
        if (bTempFile) {
            // Temporary files are independent of each other.
            EXPECT_EQ(opctest::readAll(*pFirst), "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Counter n=\"1\"/>");
        }
        // In both modes the stream asked for last holds the latest value.
        EXPECT_EQ(opctest::readAll(*pSecond), "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Counter n=\"2\"/>");
    }
}

TEST(OPCPartContainerTest, OwnershipAndOrder) {
    OPCPartContainer oContainer;
    TestPart* pOwned = new TestPart;
    pOwned->setPath(DWFString("/"));
    pOwned->setName(DWFString("a.xml"));
    TestPart oObserved;
    oObserved.setPath(DWFString("/"));
    oObserved.setName(DWFString("b.xml"));
    TestPart* pFront = new TestPart;
    pFront->setName(DWFString("front.xml"));

    // Adding with ownership makes the container the part's owner, so the container deletes it
    // unless it is released.
    oContainer.addPart(pOwned, true);
    EXPECT_EQ(pOwned->getOwner(), &oContainer);
    EXPECT_FALSE(oContainer.insertPart(&oObserved, pFront, false));  // pFront is not in it yet
    // The second argument is the part to insert after, and nullptr puts the part at the front. The
    // container goes from [a] to [a, b] to [front, a, b], the order the iterator checks below.
    EXPECT_TRUE(oContainer.insertPart(&oObserved, pOwned, false));
    EXPECT_TRUE(oContainer.insertPart(pFront, nullptr, true));
    // findPart matches the full uri exactly, so the name without its leading '/' finds nothing.
    EXPECT_EQ(oContainer.findPart(DWFString("/b.xml")), &oObserved);
    EXPECT_EQ(oContainer.findPart(DWFString("b.xml")), nullptr);

    std::unique_ptr<OPCPartIterator> pIt(oContainer.parts());
    EXPECT_EQ(pIt->get(), pFront);
    pIt->next();
    EXPECT_EQ(pIt->get(), pOwned);
    pIt->next();
    EXPECT_EQ(pIt->get(), &oObserved);

    // The first removal deletes the owned pFront, so the second one finds nothing and returns
    // false. pFront is not dereferenced after this.
    EXPECT_TRUE(oContainer.removePart(pFront, true));
    EXPECT_FALSE(oContainer.removePart(pFront, true));
    // Released without deletion, the part is the caller's again.
    EXPECT_TRUE(oContainer.removePart(pOwned, false));
    EXPECT_EQ(pOwned->getOwner(), nullptr);
    delete pOwned;
    // Once released, the part is no longer in the container, so a lookup by its uri finds nothing.
    EXPECT_EQ(oContainer.findPart(DWFString("/a.xml")), nullptr);
}

TEST(OPCPartContainerTest, ObservedPartDeletedElsewhereLeavesTheList) {
    OPCPartContainer oContainer;
    TestPart* pObserved = new TestPart;
    pObserved->setName(DWFString("gone.xml"));
    oContainer.addPart(pObserved, false);
    // The owned, unnamed part stays, so exactly one entry is left after pObserved is deleted.
    oContainer.addPart(new TestPart, true);
    delete pObserved;
    std::unique_ptr<OPCPartIterator> pIt(oContainer.parts());
    int n = 0;
    for (; pIt->valid(); pIt->next()) ++n;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(oContainer.findPart(DWFString("gone.xml")), nullptr);
}

// The container is destroyed while oPart, which it only observes, still exists. oPart's own
// destruction afterwards must not reach back into the container.
TEST(OPCPartContainerTest, ContainerDeletedBeforeObservedPart) {
    TestPart oPart;
    {
        OPCPartContainer oContainer;
        oContainer.addPart(&oPart, false);
    }
    // The part must not tell a container that is gone (the sanitizer would see it).
}
