/*
 * Tests for property sets, which add a label, set and schema ids, a closed flag and a parent to
 * the container. They cover searches for properties and sets through owned and referenced sets,
 * how closed sets hide their nested sets, how reference cycles end, what the attribute parser
 * accepts, and what the XML writer produces and reads back. The SetTree fixture builds one tree
 * with a reference cycle, and most tests read it through local helpers that flatten iterators into
 * "value;" or "label;" strings and print "null" for a null iterator.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/PropertySet.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::Attributes;
using packagetest::serialize;
using packagetest::utf8;

namespace {

DWFString S(const char* z) { return DWFString(z); }

// Values of the iterated properties, each followed by ";"; the iterator is deleted, and a null one
// gives "null".
std::string values(DWFIterator<DWFProperty*>* pIterator) {
    if (pIterator == nullptr) return "null";
    std::string z;
    for (; pIterator->valid(); pIterator->next()) z += utf8(pIterator->get()->value()) + ";";
    delete pIterator;
    return z;
}

// Labels of the iterated sets in the same form.
std::string labels(DWFIterator<DWFPropertySet*>* pIterator) {
    if (pIterator == nullptr) return "null";
    std::string z;
    for (; pIterator->valid(); pIterator->next()) z += utf8(pIterator->get()->getLabel()) + ";";
    delete pIterator;
    return z;
}

// root                    A="root"
//   owned  child          A="child" (shadowed), B="child"
//     owned  grand        C="grand"
//   owned  closed (S-closed) D="closed"
//     owned  sealed       E="sealed"
//   refs   shared (schema-1) F="shared", which references root and itself
class SetTree : public ::testing::Test {
protected:
    // Both top-level sets live in the fixture; every set below them is created by addPropertySet
    // under its parent, and the tests never delete these raw pointers themselves.
    DWFPropertySet oRoot{S("root")};
    DWFPropertySet oShared{S("shared")};
    DWFPropertySet* pChild = nullptr;
    DWFPropertySet* pGrand = nullptr;
    DWFPropertySet* pClosed = nullptr;
    DWFPropertySet* pSealed = nullptr;

    // The references form a cycle root to shared to root, plus a self-reference on shared, which
    // every walk below must end.
    void SetUp() override {
        oRoot.setId(S("R"));
        oRoot.addProperty(S("A"), S("root"), S("c"));
        pChild = oRoot.addPropertySet(S("child"));
        pChild->addProperty(S("B"), S("child"), S("c"));
        pChild->addProperty(S("A"), S("child"), S("c"));
        pGrand = pChild->addPropertySet(S("grand"));
        pGrand->addProperty(S("C"), S("grand"), S("c"));
        pClosed = oRoot.addPropertySet(S("closed"));
        // A set id is given because closing needs one, as ContentAndParentFlowToOwnedSets shows.
        pClosed->setClosed(S("S-closed"));
        pClosed->addProperty(S("D"), S("closed"), S("c"));
        pSealed = pClosed->addPropertySet(S("sealed"));
        pSealed->addProperty(S("E"), S("sealed"), S("c"));
        oShared.setSchemaID(S("schema-1"));
        oShared.addProperty(S("F"), S("shared"), S("c"));
        oRoot.referencePropertySet(&oShared);
        oShared.referencePropertySet(&oRoot);
        oShared.referencePropertySet(&oShared);
    }
};

// Value of a found property, or "null".
std::string found(DWFProperty* p) { return p ? utf8(p->value()) : "null"; }

}  // namespace

// Only category c holds properties, so each row varies the name and whether closed sets are
// entered.
TEST_F(SetTree, FindPropertyWalksOwnedThenReferencedSetsBreadthFirst) {
    struct Row {
        const char* zName;
        bool bSearchClosed;
        const char* zExpected;
    } const kRows[] = {
        {"A", false, "root"},   {"B", false, "child"},  {"C", false, "grand"},
        {"D", false, "closed"},  // a closed set is looked up itself
        {"E", false, "null"},    // but the sets inside it are not
        {"E", true, "sealed"},  {"F", false, "shared"}, {"Z", true, "null"},
    };
    for (const Row& r : kRows) {
        EXPECT_EQ(r.zExpected, found(oRoot.findProperty(S(r.zName), S("c"), r.bSearchClosed))) << r.zName;
    }
    // Category other holds nothing, even with closed sets searched.
    EXPECT_EQ("null", found(oRoot.findProperty(S("A"), S("other"), true)));
    // Through the cycle from the other side: shared -> root -> root's owned sets are not
    // entered (root is referenced, so only references are followed).
    EXPECT_EQ("root", found(oShared.findProperty(S("A"), S("c"), true)));
    // B sits in root's owned child, which a search started at shared never enters.
    EXPECT_EQ("null", found(oShared.findProperty(S("B"), S("c"), true)));
}

// One property per pair is listed, the first found winning: child's A is shadowed by root's, so
// "child" appears once, for B. With closed sets included the order is root, its owned sets child
// and closed, their sets grand and sealed, then the referenced shared.
TEST_F(SetTree, CollectedPropertiesAreShadowedAndSkipClosedSets) {
    EXPECT_EQ("root;child;grand;shared;", values(oRoot.getAllProperties(false)));
    EXPECT_EQ("root;child;closed;grand;sealed;shared;", values(oRoot.getAllProperties(true)));
    EXPECT_EQ("root;child;grand;shared;", values(oRoot.getAllProperties(S("c"), false)));
    // An unknown category gives null, not an empty iterator.
    EXPECT_EQ("null", values(oRoot.getAllProperties(S("none"), true)));
    // From the shared set the cycle leads back to root and everything below it.
    EXPECT_EQ("shared;root;child;grand;", values(oShared.getAllProperties(false)));

    // A set holding only empty nested sets still yields null.
    DWFPropertySet oEmpty;
    oEmpty.addPropertySet(S("nested"));
    EXPECT_EQ("null", values(oEmpty.getAllProperties(true)));
}

// Sets are found by container id, set id or schema id; a key matches only its own kind, so G as a
// set id finds nothing.
TEST_F(SetTree, FindPropertySetByEachKindOfKey) {
    pGrand->setId(S("G"));
    pGrand->setSetID(S("S-grand"));
    pSealed->setSchemaID(S("schema-sealed"));
    struct Row {
        const char* zKey;
        DWFPropertySet::teKeyType eKind;
        const char* zLabel;
    } const kRows[] = {
        {"S-closed", DWFPropertySet::eSetID, "closed"},
        {"schema-1", DWFPropertySet::eSchemaID, "shared"},
        {"G", DWFPropertySet::eContainerID, "grand"},
        {"S-grand", DWFPropertySet::eSetID, "grand"},
        {"schema-sealed", DWFPropertySet::eSchemaID, "sealed"},  // closed sets are searched too
        {"R", DWFPropertySet::eContainerID, "root"},             // through the cycle, not itself
        {"G", DWFPropertySet::eSetID, nullptr},
        {"missing", DWFPropertySet::eContainerID, nullptr},
    };
    for (const Row& r : kRows) {
        DWFPropertySet* pSet = oRoot.findPropertySet(S(r.zKey), r.eKind);
        EXPECT_EQ(r.zLabel ? r.zLabel : "null", pSet ? utf8(pSet->getLabel()) : "null") << r.zKey;
    }
    // The found set is searched without entering its closed nested sets.
    EXPECT_EQ("closed", found(oRoot.findPropertyInSet(S("S-closed"), S("D"), S("c"), DWFPropertySet::eSetID)));
    // A set nested in the open sealed is still searched when the search starts in the closed set,
    // so G in deeper is found.
    pSealed->addPropertySet(S("deeper"))->addProperty(S("G"), S("deeper"), S("c"));
    EXPECT_EQ("deeper", found(oRoot.findPropertyInSet(S("S-closed"), S("G"), S("c"), DWFPropertySet::eSetID)));
    // Closing sealed hides deeper but not sealed's own properties: E is still found, G no longer.
    pSealed->setClosed(S("S-sealed"));
    EXPECT_EQ("sealed", found(oRoot.findPropertyInSet(S("S-closed"), S("E"), S("c"), DWFPropertySet::eSetID)));
    EXPECT_EQ("null", found(oRoot.findPropertyInSet(S("S-closed"), S("G"), S("c"), DWFPropertySet::eSetID)));
    EXPECT_EQ("null", found(oRoot.findPropertyInSet(S("none"), S("A"), S("c"), DWFPropertySet::eSetID)));
}

// Owned then referenced sets are listed breadth-first: child, closed and shared from root, grand
// from child, then root and shared again as shared's references, which are not walked a second
// time, so the listing ends.
TEST_F(SetTree, PropertySetsAreListedWithoutEndlessCycles) {
    EXPECT_EQ("child;closed;shared;grand;root;shared;", labels(oRoot.getPropertySets(false)));
    EXPECT_EQ("child;closed;shared;grand;sealed;root;shared;", labels(oRoot.getPropertySets(true)));
    // A set with no nested or referenced sets gives null.
    EXPECT_EQ("null", labels(pGrand->getPropertySets(true)));
}

// a references itself and b, and b references a: searches end with nothing found, and the listing
// shows each reference as reached, a and b from a, then a from b.
TEST(PropertySet, CyclesThroughSelfAndPairsEnd) {
    DWFPropertySet a(S("a")), b(S("b"));
    a.referencePropertySet(&a);
    a.referencePropertySet(&b);
    b.referencePropertySet(&a);
    EXPECT_EQ(nullptr, a.findPropertySet(S("x"), DWFPropertySet::eContainerID));
    EXPECT_EQ(nullptr, a.findProperty(S("x"), S(""), true));
    EXPECT_EQ("null", values(a.getAllProperties(true)));
    EXPECT_EQ("a;b;a;", labels(a.getPropertySets(true)));
}

TEST(PropertySet, ContentAndParentFlowToOwnedSets) {
    int nSomething = 0;
    // Only the pointer value is compared below; the test never dereferences it.
    DWFContent* pContent = reinterpret_cast<DWFContent*>(&nSomething);
    DWFPropertySet oRoot;
    DWFPropertySet* pBefore = oRoot.addPropertySet(S("before"));
    DWFPropertySet* pDeep = pBefore->addPropertySet(S("deep"));
    // Set after the nested sets exist, the content still reaches deep, two levels down.
    oRoot.setContent(pContent);
    EXPECT_EQ(pContent, pDeep->getContent());
    DWFPropertySet* pAfter = new DWFPropertySet(S("after"));
    oRoot.addPropertyContainer(pAfter);
    // A set added later through addPropertyContainer takes the content too.
    EXPECT_EQ(pContent, pAfter->getContent());
    EXPECT_EQ(nullptr, pAfter->getParent()) << "only addPropertySet sets the parent";
    EXPECT_EQ(&oRoot, pBefore->getParent());
    oRoot.addPropertySet(&oRoot);  // refused: the set would delete itself

    // A plain container is refused both when added and when referenced, each with its own message.
    DWFPropertyContainer oPlain;
    try {
        oRoot.addPropertyContainer(&oPlain);
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"Property sets only accept property set derived classes as containers to add."),
                  std::u16string(e.message()));
    }
    try {
        oRoot.referencePropertyContainer(&oPlain);
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"Property sets only accept property set derived classes as containers to reference."),
                  std::u16string(e.message()));
    }
    try {
        // An empty set id is refused, and the set stays open.
        oRoot.setClosed(S(""));
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"A property set cannot be made closed without providing a Set ID."),
                  std::u16string(e.message()));
    }
    EXPECT_FALSE(oRoot.isClosed());
}

// Only the exact text "true" closes a set, the first of two equal attributes wins, and refs are
// put in the unresolved list with index 0 instead of being looked up.
TEST(PropertySet, ParsedAttributes) {
    struct Row {
        std::vector<const char*> oList;
        bool bClosed;
        const char* zId;
        const char* zRefs;  // null: no unresolved entry
    } const kRows[] = {
        {{"closed", "true", "id", "I"}, true, "I", nullptr},
        {{"closed", "True"}, false, "", nullptr},
        {{"closed", "1"}, false, "", nullptr},
        {{"closed", "false", "closed", "true"}, false, "", nullptr},
        {{"dwf:closed", "true", "dwf:id", "X"}, false, "", nullptr},  // no prefix is skipped
        {{"refs", "a b ", "refs", "c ", "id", "I", "id", "J"}, false, "I", "a b "},
    };
    for (const Row& r : kRows) {
        std::vector<const char*> oList(r.oList);
        // The list the parser hands out ends with a null name.
        oList.push_back(nullptr);
        DWFPropertySet oSet;
        DWFXMLBuildable::tUnresolvedList oUnresolved;
        oSet.parseAttributeList(oList.data(), oUnresolved);
        EXPECT_EQ(r.bClosed, oSet.isClosed());
        EXPECT_EQ(r.zId, utf8(oSet.id()));
        if (r.zRefs == nullptr) {
            EXPECT_TRUE(oUnresolved.empty());
        } else {
            ASSERT_EQ(1u, oUnresolved.size());
            EXPECT_EQ(0, oUnresolved[0].first);
            EXPECT_EQ(r.zRefs, utf8(oUnresolved[0].second));
        }
    }
    DWFPropertySet oSet;
    DWFXMLBuildable::tUnresolvedList oUnresolved;
    try {
        // A null list raises an exception instead of being read as empty.
        oSet.parseAttributeList(nullptr, oUnresolved);
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"No attributes provided"), std::u16string(e.message()));
    }
}

// An empty set still writes an element with a generated id; a full set writes label, schemaId,
// setId, closed and refs, then its properties, then its nested sets inside its own element.
TEST(PropertySet, XMLWritesNestedSetsInsideAndReadsBack) {
    DWFUUID oIds;
    DWFPropertySet oEmpty;
    const std::string zEmpty =
        serialize(oIds, [&](DWFXMLSerializer& s) { oEmpty.getSerializable().serializeXML(s, 0x1000); });
    EXPECT_TRUE(std::regex_match(zEmpty, std::regex(R"re(<dwf:Properties id="[A-Za-z0-9+_]{22}"/>)re"))) << zEmpty;

    DWFPropertySet oShared(S("shared"));
    oShared.setId(S("R1"));
    DWFPropertySet oPump(S("Pump"));
    oPump.setClosed(S("S1"));
    oPump.setSchemaID(S("sch"));
    oPump.referencePropertySet(&oShared);
    oPump.addProperty(S("Flow"), S("3"), S("Hydraulics"));
    DWFPropertySet* pNested = oPump.addPropertySet(S("nested"));
    pNested->setId(S("N1"));
    pNested->addProperty(S("x"), S("y"));
    const std::string zPump =
        serialize(oIds, [&](DWFXMLSerializer& s) { oPump.getSerializable().serializeXML(s, 0x1000); });
    std::smatch oMatch;
    ASSERT_TRUE(std::regex_match(
        zPump, oMatch,
        std::regex(R"re(<dwf:Properties id="([A-Za-z0-9+_]{22})" label="Pump" schemaId="sch" setId="S1" closed="true" refs="R1 ">)re"
                   R"re(<dwf:Property name="Flow" value="3" category="Hydraulics"/>)re"
                   R"re(<dwf:Properties id="N1" label="nested"><dwf:Property name="x" value="y"/></dwf:Properties>)re"
                   R"re(</dwf:Properties>)re")))
        << zPump;
    // The generated id is kept, so a second write matches byte for byte.
    EXPECT_EQ(zPump, serialize(oIds, [&](DWFXMLSerializer& s) { oPump.getSerializable().serializeXML(s, 0x1000); }));
    packagetest::expectWellFormed(packagetest::wrapFragment(zPump));

    // Read back into fresh sets: the outer element's identity and the nested one's.
    std::vector<DWFPropertySet*> oRead;
    DWFXMLBuildable::tUnresolvedList oUnresolved;
    // Each dwf:Properties start tag builds a fresh set from its attributes; all of them share one
    // unresolved list, and only the outer set has refs to put there.
    packagetest::StartTags::parse(zPump, [&](const std::string& zElement, const char** ppAttributes) {
        if (zElement == "dwf:Properties") {
            oRead.push_back(new DWFPropertySet());
            oRead.back()->parseAttributeList(ppAttributes, oUnresolved);
        }
    });
    ASSERT_EQ(2u, oRead.size());
    EXPECT_EQ(oMatch[1].str(), utf8(oRead[0]->id()));
    EXPECT_EQ("Pump", utf8(oRead[0]->getLabel()));
    EXPECT_EQ("S1", utf8(oRead[0]->getSetID()));
    EXPECT_EQ("sch", utf8(oRead[0]->getSchemaID()));
    EXPECT_TRUE(oRead[0]->isClosed());
    EXPECT_EQ("N1", utf8(oRead[1]->id()));
    EXPECT_FALSE(oRead[1]->isClosed());
    ASSERT_EQ(1u, oUnresolved.size());
    EXPECT_EQ("R1 ", utf8(oUnresolved[0].second));
    for (DWFPropertySet* p : oRead) delete p;

    // Written by a caller that opened the element: attributes and children only, left open.
    const std::string zOpen = serialize(oIds, [&](DWFXMLSerializer& s) {
        s.startElement(S("Host"));
        // With this flag value only the property child lands inside the caller's open Host
        // element; none of the nested set's attributes, such as id N1 or its label, is added to
        // Host.
        pNested->getSerializable().serializeXML(s, 0x11000);
        s.endElement();
    });
    EXPECT_EQ(R"(<Host><dwf:Property name="x" value="y"/></Host>)", zOpen);
}
