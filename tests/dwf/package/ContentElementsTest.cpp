/*
 * Exercises each content element kind (class, feature, entity, object, group and a plain content
 * element) built through a manager's primary content. A fixture chains an object to its entity,
 * its class and that class's base, putting properties on several levels and a set inside the
 * class. The tests check that lookups fall back along that chain, that cycles in it still end
 * every walk, how parent and child links are kept, how attribute lists become unresolved
 * references, and the XML each kind writes under several flag values. Helpers turn property
 * iterators and lookup results into strings so that whole rows compare as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::serialize;
using packagetest::utf8;

namespace {

// Wraps a C string in a DWFString so that the tables below can stay plain literals.
DWFString S(const char* z) { return DWFString(z); }

// Joins each property's value with a trailing ";" so that order and count show in one string; for
// example the values object, in set and base give "object;in set;base;". A null iterator gives
// "null", and the iterator is deleted after the walk, so every caller hands its iterator over.
std::string values(DWFIterator<DWFProperty*>* pIterator) {
    if (pIterator == nullptr) return "null";
    std::string z;
    for (; pIterator->valid(); pIterator->next()) z += utf8(pIterator->get()->value()) + ";";
    delete pIterator;
    return z;
}

// A miss reads as "null", so hits and misses sit in the same expectation rows.
std::string found(DWFProperty* p) { return p ? utf8(p->value()) : "null"; }

// Serializes only the element's serializable part with the given flags and returns the text it
// produced.
std::string written(DWFContentElement& rElement, unsigned int nFlags) {
    return serialize([&](DWFXMLSerializer& s) { rElement.getSerializable().serializeXML(s, nFlags); });
}

// base <- klass <- entity <- object, and a feature of klass.
class Inheritance : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so the manager must come before the content
    // and each element after the one it is built on; reordering them would pass an uninitialized
    // pointer.
    DWFContentManager oManager;
    DWFContent* pContent = oManager.getContent();
    DWFClass* pBase = pContent->addClass(nullptr, S("Cbase"));
    DWFClass* pClass = pContent->addClass(pBase, S("C"));
    DWFEntity* pEntity = pContent->addEntity(pClass, nullptr, S("E"));
    DWFObject* pObject = pContent->addObject(pEntity, nullptr, S("O"));
    DWFFeature* pFeature = pContent->addFeature(pClass, S("F"));

    // Q is defined on three levels (base, class, object) so that the nearest definition can be
    // told apart; P exists only on the base, and X only inside the class's set, which gets set id
    // S.
    void SetUp() override {
        pBase->addProperty(S("P"), S("base"), S("cat"));
        pBase->addProperty(S("Q"), S("base-q"), S("cat"));
        pClass->addProperty(S("Q"), S("class"), S("cat"));
        pObject->addProperty(S("Q"), S("object"), S("cat"));
        DWFPropertySet* pSet = pClass->addPropertySet(S("class set"));
        pSet->setSetID(S("S"));
        pSet->addProperty(S("X"), S("in set"), S("cat"));
    }
};

}  // namespace

// Each row looks up a name in category "cat" from one element; for example the entity has no Q of
// its own and gets the class's "class", while the base only ever sees its own "base-q".
TEST_F(Inheritance, LookupsFallBackToBaseElementsBreadthFirst) {
    struct Row {
        DWFContentElement* pElement;
        const char* zName;
        const char* zExpected;
    } const kRows[] = {
        {pObject, "P", "base"},  {pObject, "Q", "object"}, {pEntity, "Q", "class"},
        {pFeature, "Q", "class"}, {pBase, "Q", "base-q"},  {pObject, "X", "in set"},
        {pObject, "none", "null"},
    };
    // The streamed element id and name identify the failing row in the test output.
    for (const Row& r : kRows) {
        EXPECT_EQ(r.zExpected, found(r.pElement->findProperty(S(r.zName), S("cat"), false)))
            << utf8(r.pElement->id()) << " " << r.zName;
    }
    // The object's own property hides the class's and the base class's of the same pair.
    EXPECT_EQ("object;in set;base;", values(pObject->getAllProperties()));
    // Filtering on the category every property shares gives the same three values in the same
    // order.
    EXPECT_EQ("object;in set;base;", values(pObject->getAllProperties(S("cat"), false)));
    // A category that no property has gives a null iterator, not an empty one.
    EXPECT_EQ("null", values(pObject->getAllProperties(S("none"), true)));
    // Sets by id: the element's own nested sets only, or with its base elements.
    EXPECT_EQ("null", found(pObject->findPropertyBySetID(S("S"), S("X"), S("cat"))));
    EXPECT_EQ("in set", found(pClass->findPropertyBySetID(S("S"), S("X"), S("cat"))));
    EXPECT_EQ("in set;", values(pObject->getPropertiesBySetID(S("S"))));
    // The set was given a set id but no schema id, so the same string finds nothing by schema.
    EXPECT_EQ("null", values(pObject->getPropertiesBySchemaID(S("S"))));
    // The object holds no set itself, yet the walk yields the class's set, and exactly one: the
    // first next() already ends it.
    DWFIterator<DWFPropertySet*>* pSets = pObject->getPropertySets();
    ASSERT_NE(nullptr, pSets);
    EXPECT_EQ("class set", utf8(pSets->get()->getLabel()));
    EXPECT_FALSE(pSets->next());
    delete pSets;
}

// Two cycles are added, C and Cbase bases of each other and Cbase a base of itself; the walks must
// still end and return each value once, the same three as without the cycles.
TEST_F(Inheritance, CyclicBaseClassesEndTheWalks) {
    pContent->addBaseClass(pBase, pClass);  // Cbase <-> C
    pContent->addBaseClass(pBase, pBase);
    EXPECT_EQ("null", found(pObject->findProperty(S("none"), S("cat"), true)));
    EXPECT_EQ("object;in set;base;", values(pObject->getAllProperties(true)));
    // An unknown set id gives null even with cycles in the base chain.
    EXPECT_EQ(nullptr, pObject->getPropertiesBySetID(S("missing")));
    // The base's set walk must come back through the cycle with an iterator rather than running
    // on.
    DWFIterator<DWFPropertySet*>* pSets = pBase->getPropertySets(true);
    ASSERT_NE(nullptr, pSets);
    delete pSets;
}

// An entity may have several parents: the child gets E1 when created and E2 through addChild, and
// adding it to E2 twice files it once.
TEST(ContentElements, ParentAndChildLinks) {
    DWFContentManager oManager;
    DWFContent* pContent = oManager.getContent();
    DWFEntity* pE1 = pContent->addEntity(nullptr, S("E1"));
    DWFEntity* pE2 = pContent->addEntity(nullptr, S("E2"));
    DWFEntity* pChild = pContent->addEntity(pE1, S("child"));
    pE2->addChild(pChild);
    pE2->addChild(pChild);
    EXPECT_EQ(2u, pChild->getParents().size());
    EXPECT_EQ(1u, pE2->getChildren().size());
    // Removing reports whether the link existed, so the second call returns false.
    EXPECT_TRUE(pE2->removeChild(pChild));
    EXPECT_FALSE(pE2->removeChild(pChild));
    EXPECT_EQ(1u, pChild->getParents().size());
    // Clearing E1's children also drops E1 from the child's parent list.
    pE1->removeAllChildren();
    EXPECT_EQ(0u, pChild->getParents().size());

    // Objects have a single parent; this builds the chain A, B, C.
    DWFObject* pA = pContent->addObject(pE1, nullptr, S("A"));
    DWFObject* pB = pContent->addObject(pE1, pA, S("B"));
    DWFObject* pC = pContent->addObject(pE1, pB, S("C"));
    pC->addChild(pA);  // an ancestor: would close the parent chain into a cycle
    // An object is refused as its own child, just as an ancestor is.
    pC->addChild(pC);
    EXPECT_EQ(nullptr, pA->getParent());
    EXPECT_EQ(0u, pC->getChildren().size());
    pA->addChild(pC);  // moves from B
    EXPECT_EQ(pA, pC->getParent());
    EXPECT_EQ(0u, pB->getChildren().size());
    EXPECT_EQ(2u, pA->getChildren().size());
    // Clearing A's children detaches both B and C.
    pA->removeAllChildren();
    EXPECT_EQ(nullptr, pB->getParent());
    EXPECT_EQ(nullptr, pC->getParent());
}

// Both construction checks throw DWFInvalidArgumentException with their own message; a
// default-constructed object, as a reader makes one, passes until it is written with its entity
// still null.
TEST(ContentElements, ObjectConstructionNeedsAnIdAndAnEntity) {
    DWFEntity oEntity(S("E"));
    try {
        DWFObject oObject(S(""), &oEntity);
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"An new object ID was not provided"), std::u16string(e.message()));
    }
    try {
        DWFObject oObject(S("O"), nullptr);
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"Objects cannot be created without a valid entity"), std::u16string(e.message()));
    }
    DWFObject oRead;
    oRead.setId(S("R"));
    try {
        written(oRead, 0x1000);
        FAIL();
    } catch (const DWFNullPointerException& e) {
        EXPECT_EQ(std::u16string(u"The entity reference in object should not be NULL"), std::u16string(e.message()));
    }
}

// Each kind keeps the id and turns only the reference attributes it knows into (kind, raw text)
// entries in attribute order; the same attribute name maps to different kind numbers per element
// kind, for example classRefs is 1 for a class and 2 for an entity.
TEST(ContentElements, ReferencesAreReadAsUnresolvedEntriesOfTheirKind) {
    struct Row {
        DWFContentElement* pElement;
        std::vector<std::pair<int, std::string> > oExpected;
    };
    DWFClass oClass;
    DWFFeature oFeature;
    DWFEntity oEntity;
    DWFObject oObject;
    DWFGroup oGroup;
    // Names and values alternate and a null pointer ends the list; the second classRefs and the
    // prefixed dwf:entityRef never appear in any expected row, so the first occurrence of an
    // attribute is the one kept.
    const char* kList[] = {"id", "X",  "refs", "r1 ", "classRefs", "c1 c2 ", "entityRefs", "e1 ", "featureRefs", "f1 ",
                           "entityRef", "e9", "contentElementRefs", "m1 ", "classRefs", "ignored ", "dwf:entityRef", "p",
                           nullptr};
    std::vector<Row> oRows = {
        {&oClass, {{0, "r1 "}, {1, "c1 c2 "}}},
        {&oFeature, {{0, "r1 "}, {1, "c1 c2 "}}},
        {&oEntity, {{0, "r1 "}, {2, "c1 c2 "}, {1, "e1 "}, {3, "f1 "}}},
        {&oObject, {{0, "r1 "}, {2, "f1 "}, {1, "e9"}}},
        {&oGroup, {{0, "r1 "}, {1, "m1 "}}},
    };
    for (Row& r : oRows) {
        DWFXMLBuildable::tUnresolvedList oUnresolved;
        r.pElement->parseAttributeList(kList, oUnresolved);
        std::vector<std::pair<int, std::string> > oGot;
        for (const auto& rEntry : oUnresolved) oGot.emplace_back(rEntry.first, utf8(rEntry.second));
        EXPECT_EQ(r.oExpected, oGot);
        EXPECT_EQ("X", utf8(r.pElement->id()));
        // A null attribute list throws rather than being read as empty.
        EXPECT_THROW(r.pElement->parseAttributeList(nullptr, oUnresolved), DWFInvalidArgumentException);
    }
}

// Every row is expected to stay the same while oComma is in effect, so the locale must not reach
// the written text.
TEST(ContentElements, XMLOfEachKind) {
    packagetest::CommaLocale oComma;
    DWFContentManager oManager;
    DWFContent* pContent = oManager.getContent();
    DWFClass* pBase = pContent->addClass(nullptr, S("B1"));
    DWFClass* pClass = pContent->addClass(pBase, S("C1"));
    DWFFeature* pFeature = pContent->addFeature(pClass, S("F1"));
    DWFEntity* pE1 = pContent->addEntity(pClass, nullptr, S("E1"));
    DWFEntity* pE2 = pContent->addEntity(pE1, S("E2"));
    // E1 gets the feature and later O1 does too, so both write featureRefs; E2 is made a child of
    // E1, which makes E1 write entityRefs.
    pContent->addFeatureToEntity(pE1, pFeature);
    DWFObject* pO1 = pContent->addObject(pE1, nullptr, S("O1"));
    pContent->addFeatureToObject(pO1, pFeature);
    pO1->addProperty(S("p"), S("0.5"));
    pContent->addObject(pE2, pO1, S("O2"));
    DWFGroup* pGroup = pContent->addGroup(S("G1"));
    pContent->addElementToGroup(pGroup, pO1);
    pContent->addElementToGroup(pGroup, pClass);
    // The ampersand in the label must be escaped to &amp; in the class's output.
    pClass->setLabel(S("Pump & Co"));

    struct Row {
        DWFContentElement* pElement;
        unsigned int nFlags;
        const char* zExpected;
    } const kRows[] = {
        {pO1, 0x1000,
         R"(<dwf:Object id="O1" entityRef="E1" featureRefs="F1 "><dwf:Property name="p" value="0.5"/>)"
         R"(<dwf:Object id="O2" entityRef="E2"/></dwf:Object>)"},
        {pO1, 0x1002,
         R"(<eModel:Object id="O1" entityRef="E1" featureRefs="F1 "><eModel:Property name="p" value="0.5"/>)"
         R"(<eModel:Object id="O2" entityRef="E2"/></eModel:Object>)"},
        {pO1, 0x11000,  // a kind writes its own element even inside an opened one
         R"(<dwf:Object id="O1" entityRef="E1" featureRefs="F1 "><dwf:Property name="p" value="0.5"/>)"
         R"(<dwf:Object id="O2" entityRef="E2"/></dwf:Object>)"},
        {pO1, 0x0100, ""},
        {pO1, 0x2000, ""},
        {pClass, 0x1000, R"(<dwf:Class id="C1" label="Pump &amp; Co" classRefs="B1 "/>)"},
        {pBase, 0x1000, R"(<dwf:Class id="B1"/>)"},
        {pFeature, 0x1000, R"(<dwf:Feature id="F1" classRefs="C1 "/>)"},
        {pE1, 0x1000, R"(<dwf:Entity id="E1" entityRefs="E2 " classRefs="C1 " featureRefs="F1 "/>)"},
        {pE2, 0x1000, R"(<dwf:Entity id="E2"/>)"},
        {pGroup, 0x1000, R"(<dwf:Group id="G1" contentElementRefs="O1 C1 "/>)"},
    };
    // Rows pair a flag value with the exact text expected; two of the values write nothing at all,
    // and child object O2 is written nested inside O1.
    for (const Row& r : kRows) {
        EXPECT_EQ(r.zExpected, written(*r.pElement, r.nFlags)) << utf8(r.pElement->id()) << " " << std::hex << r.nFlags;
    }
    // The object's fragment must also be well-formed XML once wrapped in a root element.
    packagetest::expectWellFormed(packagetest::wrapFragment(written(*pO1, 0x1000)));

    // A plain element uses the caller's element when one is open.
    DWFContentElement oPlain(S("P1"));
    oPlain.addProperty(S("a"), S("b"));
    EXPECT_EQ(R"(<dwf:ContentElement id="P1"><dwf:Property name="a" value="b"/></dwf:ContentElement>)",
              written(oPlain, 0x1000));
    // With the caller's element open, the plain element writes only its properties and no element
    // of its own.
    EXPECT_EQ(R"(<dwf:Property name="a" value="b"/>)", written(oPlain, 0x11000));
}
