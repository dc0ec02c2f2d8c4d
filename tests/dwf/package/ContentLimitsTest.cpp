// Content read from outside and built deep: references to nested sets that outlive their
// owner, a failed parse that leaves names of deleted sets behind, and nesting deeper than the
// call stack allows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "PackageTestHelpers.h"
#include "PackageTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::utf8;

namespace {

// Wraps a C string in a DWFString.
DWFString S(const char* z) { return DWFString(z); }

// Start tag of the root shared by every document below; each test appends its own body and end
// tag.
const std::string kRoot = "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\">";

// Parses through the content's DWFContentReader side, so the content files what it reads.
void Parse(DWFContent& rContent, const std::string& zDocument) {
    DWFBufferInputStream oInput(zDocument.data(), zDocument.size());
    DWFContent::parseContentStream(&oInput, static_cast<DWFContentReader&>(rContent));
}

// Writes the whole content document, which visits every element and every referenced set.
std::string Written(DWFContent& rContent) {
    return packagetest::serialize(
        [&](DWFXMLSerializer& s) { rContent.serializeXML(s, DWFXMLSerializable::eContent); });
}

// Lists the ids of the sets pSet references, in the order the content returns them.
std::vector<std::string> ReferencedIDs(DWFPropertySet* pSet) {
    DWFPropertyContainer::tList oReferenced;
    pSet->getReferencedPropertyContainers(oReferenced);
    std::vector<std::string> oIDs;
    for (DWFPropertyContainer* p : oReferenced) oIDs.push_back(utf8(p->id()));
    return oIDs;
}

// Counts occurrences, resuming one character past each hit, so overlaps count: "aa" in "aaa" gives
// 2.
std::size_t Count(const std::string& zText, const std::string& zWhat) {
    std::size_t n = 0;
    for (std::size_t nAt = zText.find(zWhat); nAt != std::string::npos; nAt = zText.find(zWhat, nAt + 1)) ++n;
    return n;
}

// Runs fBody on a thread with a small stack, so that a walk whose depth follows the data
// shows up with trees of a few thousand levels, in every build.
void OnSmallStack(const std::function<void()>& fBody) { testsupport::runOnStack(testsupport::kSmallStack, fBody); }

}  // namespace

// Each case parses into a fresh manager and content, so one case's removals never carry over into
// the next.
TEST(ContentLimits, ReferencesToNestedSetsLetGoWhenTheOwnerGoes) {
    // B references a set nested in object A and one nested in shared set S.
    const std::string zDocument =
        kRoot +
        "<dwf:SharedProperties><dwf:Properties id=\"S\"><dwf:Properties id=\"SN\"><dwf:Property name=\"a\" "
        "value=\"1\"/></dwf:Properties></dwf:Properties></dwf:SharedProperties>"
        "<dwf:Entities><dwf:Entity id=\"E\"/></dwf:Entities><dwf:Objects>"
        "<dwf:Object id=\"A\" entityRef=\"E\"><dwf:Properties id=\"N\"><dwf:Property name=\"p\" value=\"1\"/>"
        "</dwf:Properties></dwf:Object><dwf:Object id=\"B\" entityRef=\"E\" refs=\"N SN\"/></dwf:Objects></dwf:Content>";
    struct Case {
        const char* zName;
        std::function<void(DWFContent&)> fRemove;
        std::vector<std::string> oLeft;  // what B still references
    };
    const std::vector<Case> oCases = {
        {"removeObject", [](DWFContent& c) { c.removeObject(S("A")); }, {"SN"}},
        {"removeSharedPropertySet", [](DWFContent& c) { c.removeSharedPropertySet(S("S")); }, {"N"}},
        {"both", [](DWFContent& c) { c.removeObject(S("A")); c.removeSharedPropertySet(S("S")); }, {}},
    };
    for (const Case& rCase : oCases) {
        SCOPED_TRACE(rCase.zName);
        DWFContentManager oManager;
        DWFContent* pContent = oManager.addContent(S("doc"));
        Parse(*pContent, zDocument);
        // Before any removal both references are resolved, in the order of B's refs attribute.
        ASSERT_EQ((std::vector<std::string>{"N", "SN"}), ReferencedIDs(pContent->findObject(S("B"))));
        rCase.fRemove(*pContent);
        EXPECT_EQ(rCase.oLeft, ReferencedIDs(pContent->findObject(S("B"))));
        const std::string zWritten = Written(*pContent);  // reads every referenced set's id
        EXPECT_NE(std::string::npos, zWritten.find("id=\"B\""));
    }
}

// The second document defines the S that the broken one was waiting for; it must be filed
// normally, and A, dropped with the failure, stays absent.
TEST(ContentLimits, AFailedParseLeavesNoNamesOfDeletedSets) {
    DWFContentManager oManager;
    DWFContent* pContent = oManager.addContent(S("doc"));
    // The nested set has ended (and waits for "S") when the document breaks off inside its
    // object, which the failure deletes with it.
    EXPECT_ANY_THROW(Parse(*pContent, kRoot + "<dwf:Objects><dwf:Object id=\"A\" entityRef=\"E\">"
                                                "<dwf:Properties id=\"N\" refs=\"S\"/>"));
    Parse(*pContent, kRoot + "<dwf:SharedProperties><dwf:Properties id=\"S\"><dwf:Property name=\"a\" value=\"1\"/>"
                             "</dwf:Properties></dwf:SharedProperties></dwf:Content>");
    ASSERT_NE(nullptr, pContent->findSharedPropertySet(S("S")));
    EXPECT_EQ(nullptr, pContent->findObject(S("A")));
}

// The limit counts every open element: Content, Objects and Object make 3, nLimit - 4 nested sets
// bring it to nLimit - 1, and the innermost Property reaches exactly nLimit, which must still be
// accepted.
TEST(ContentLimits, DocumentsNestedTooDeeplyAreRefused) {
    auto nested = [](const std::string& zOpen, const std::string& zClose, unsigned nLevels) {
        std::string z;
        for (unsigned i = 0; i < nLevels; ++i) z += zOpen;
        for (unsigned i = 0; i < nLevels; ++i) z += zClose;
        return z;
    };
    const std::string zHead = kRoot + "<dwf:Entities><dwf:Entity id=\"E\"/></dwf:Entities><dwf:Objects>";
    const std::string zTail = "</dwf:Objects></dwf:Content>";
    // nested() repeats the open tag nLevels times and then the close tag as many times.
    const unsigned nLimit = DWFContentReader::kMaxElementDepth;
    struct Case {
        const char* zName;
        std::string zDocument;
        bool bRefused;
    };
    const std::vector<Case> oCases = {
        {"property sets at the limit",
         zHead + "<dwf:Object id=\"A\" entityRef=\"E\">" +
             nested("<dwf:Properties><dwf:Property name=\"p\" value=\"1\"/>", "</dwf:Properties>", nLimit - 4) +
             "</dwf:Object>" + zTail,
         false},
        {"property sets past it",
         zHead + "<dwf:Object id=\"A\" entityRef=\"E\">" +
             nested("<dwf:Properties><dwf:Property name=\"p\" value=\"1\"/>", "</dwf:Properties>", 300000) +
             "</dwf:Object>" + zTail,
         true},
        {"child objects past it", zHead + nested("<dwf:Object entityRef=\"E\">", "</dwf:Object>", 40000) + zTail,
         true},
    };
    for (const Case& rCase : oCases) {
        SCOPED_TRACE(rCase.zName);
        DWFContentManager oManager;
        DWFContent* pContent = oManager.addContent(S("doc"));
        if (rCase.bRefused) {
            // Refusal must surface as DWFOverflowException and never as a crash.
            EXPECT_THROW(Parse(*pContent, rCase.zDocument), DWFOverflowException);
        } else {
            EXPECT_NO_THROW(Parse(*pContent, rCase.zDocument));
            EXPECT_NE(nullptr, pContent->findObject(S("A")));
        }
        // A good document reads afterwards.
        Parse(*pContent, kRoot + "<dwf:Entities><dwf:Entity id=\"after\"/></dwf:Entities></dwf:Content>");
        EXPECT_NE(nullptr, pContent->findEntity(S("after")));
    }
}

// Twenty thousand nested objects and sets made by calls, on a small stack, so any step that
// recursed once per level would overflow.
TEST(ContentLimits, DeepTreesBuiltByCallsAreWrittenAndRemoved) {
    OnSmallStack([] {
        DWFContentManager oManager;
        DWFContent* pContent = oManager.addContent(S("doc"));
        DWFEntity* pEntity = pContent->addEntity(nullptr, S("E"));
        const int kObjects = 20000, kSets = 20000;
        DWFObject* pRoot = pContent->addObject(pEntity, nullptr, S("root"));
        DWFObject* pLeaf = pRoot;
        for (int i = 0; i < kObjects; ++i) {
            pLeaf = pContent->addObject(pEntity, pLeaf, S(("o" + std::to_string(i)).c_str()));
        }
        DWFPropertySet* pSet = pContent->addSharedPropertySet(S("deep"), S("S"));
        // Each new set is made inside the previous one, so pSet ends at the deepest level.
        for (int i = 0; i < kSets; ++i) pSet = pSet->addPropertySet(S("n"));
        // The leaf only references the shared set; its chain of sets is written once, under the
        // shared properties.
        pContent->referenceSharedPropertySet(pLeaf, pContent->findSharedPropertySet(S("S")));

        const std::string zWritten = Written(*pContent);
        // The root plus 20000 descendants give kObjects + 1 opening tags; the shared set plus its
        // 20000 nested sets give kSets + 1.
        EXPECT_EQ(std::size_t(kObjects + 1), Count(zWritten, "<dwf:Object "));
        EXPECT_EQ(std::size_t(kObjects), Count(zWritten, "</dwf:Object>"));  // the leaf closes itself
        EXPECT_EQ(std::size_t(kSets + 1), Count(zWritten, "<dwf:Properties "));

        // Removing the root also removes its whole chain of descendants, down to the last one
        // made.
        pContent->removeObject(pRoot);
        EXPECT_EQ(nullptr, pContent->findObject(S("o0")));
        EXPECT_EQ(nullptr, pContent->findObject(S(("o" + std::to_string(kObjects - 1)).c_str())));
        pContent->removeSharedPropertySet(S("S"));
        EXPECT_EQ(nullptr, pContent->findSharedPropertySet(S("S")));
    });
}

// A chain of 20000 nested sets with ids is merged twice into another content, on a small stack, so
// the merge must not recurse once per level.
TEST(ContentLimits, DeepSetsAreMergedWithoutRecursion) {
    OnSmallStack([] {
        const int kSets = 20000;
        DWFContentManager oSource;
        DWFContent* pSource = oSource.addContent(S("source"));
        DWFPropertySet* pShared = pSource->addSharedPropertySet(S("deep"), S("S"));
        DWFPropertySet* pSet = pShared;
        for (int i = 0; i < kSets; ++i) {
            pSet = pSet->addPropertySet(S("n"));
            pSet->setId(S(("n" + std::to_string(i)).c_str()));
        }
        pSet->addProperty(S("p"), S("deepest"));
        // R references the shared set S, so the merge must carry the reference over to S's image
        // in the target.
        pSource->referenceSharedPropertySet(pSource->addSharedPropertySet(S("r"), S("R")), pShared);

        DWFContentManager oInto;
        DWFContent* pInto = oInto.addContent(S("into"));
        pInto->mergeContent(pSource, false);
        pInto->mergeContent(pSource, true);  // again, into the images made the first time
        DWFPropertySet* pImage = pInto->findSharedPropertySet(S("S"));
        ASSERT_NE(nullptr, pImage);
        int nDepth = 0;
        // Walks down the image one owned container per level; each level must own exactly one set,
        // and the count of levels must equal kSets.
        for (DWFPropertyContainer::tList oOwned; pImage != nullptr; ++nDepth) {
            oOwned.clear();
            pImage->getOwnedPropertyContainers(oOwned);
            if (oOwned.empty()) break;
            ASSERT_EQ(1u, oOwned.size());
            pImage = dynamic_cast<DWFPropertySet*>(oOwned.front());
        }
        EXPECT_EQ(kSets, nDepth);
        ASSERT_NE(nullptr, pImage);
        EXPECT_EQ("deepest", utf8(pImage->findProperty(S("p"))->value()));
        // R's image references the image of S, under the same id.
        EXPECT_EQ((std::vector<std::string>{"S"}), ReferencedIDs(pInto->findSharedPropertySet(S("R"))));
    });
}
