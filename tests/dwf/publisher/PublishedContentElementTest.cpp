/*
 * Tests published objects that the content-element factory makes, their references and hiding,
 * their key paths, and the visitor that turns them into entities, objects and instances of a
 * content document. Published builds one fixed tree of objects, and Sink records each notification
 * the visitor sends, in order. The visitor needs a content and a content resource set before any
 * accept. Each object needs a stream index, and its parent must have been visited first. The
 * resulting document is checked both through the library's own lookups and as text by
 * expectContent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/Content.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/package/PropertyVisitor.h"
#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using namespace publishtest;
using Ostrel::DWFString;

namespace {

// Counts every element the visitor reports.
struct Sink : DWFPublishedContentElement::NotificationSink {
    std::vector<std::string> oSeen;
    // Each notification becomes one line naming its kind, its key and its node or label, so a
    // single comparison checks both content and order.
    void notifyInstanceCreated(DWFPublishedObject::tKey nKey, DWFInstance* pInstance) override {
        oSeen.push_back("instance " + std::to_string(nKey) + " node " + std::to_string(pInstance->getNode()));
    }
    void notifyObjectCreated(DWFPublishedObject::tKey nKey, DWFObject* pObject) override {
        oSeen.push_back("object " + std::to_string(nKey) + " " + utf8(pObject->getLabel()));
    }
    void notifyEntityCreated(DWFPublishedObject::tKey nKey, DWFEntity* pEntity) override {
        oSeen.push_back("entity " + std::to_string(nKey) + " " + utf8(pEntity->getLabel()));
    }
};

// Published objects as segments leave them: an include definition "Bolt" (key 10, stream
// index 5), a named assembly "Frame" (11, index 0) whose unnamed children 13 and 14 include
// the bolt (the second use named and hidden), and a named part "Bracket" (12, index 1) under
// the frame that is itself an occurrence of the bolt.
struct Published {
    DWFPublishedContentElement::Factory oFactory;
    DWFPublishedObject* pBolt;
    DWFPublishedObject* pFrame;
    DWFPublishedObject* pBracket;

    // Keys are segment keys and indices are stream indices. The bracket's reference uses the
    // bracket's own key 12, so it becomes the bracket's own reference and makes the bracket an
    // occurrence of the bolt; the true flag makes the bolt's properties reachable from it. The
    // frame's references under keys 13 and 14 are appended to its list.
    Published() {
        pBolt = oFactory.makePublishedObject(10, S("Bolt"));
        pBolt->setIncludeDefinition(true);
        pBolt->addProperty(S("Material"), S("Steel"), S("Physical"));
        pFrame = oFactory.makePublishedObject(11, S("Frame"));
        pFrame->addProperty(S("Part Number"), S("F-100"));
        pBracket = oFactory.makePublishedObject(12, S("Bracket"));
        pBracket->setParent(pFrame);
        pBracket->addProperty(S("Mass"), S("2.5"), S(""), S("double"), S("kg"));
        pBracket->addReference(pBolt, 12, nullptr, true);
        pFrame->addReference(pBolt, 13, nullptr, false);
        DWFString zSecond("Bolt, second use");
        pFrame->addReference(pBolt, 14, &zSecond, false);
        // hide returns true because the frame holds a reference under key 14.
        EXPECT_TRUE(pFrame->hide(14));
        pBolt->setIndex(5);
        pFrame->setIndex(0);
        pBracket->setIndex(1);
        // Index 0 is key 13 and index 1 is key 14, because the own reference is not in this list.
        // Their stream indices 2 and 3 become the instance nodes of the two uses.
        pFrame->references()[0]->nIndex = 2;
        pFrame->references()[1]->nIndex = 3;
    }

    // Visits in the factory's order, which is ascending key (10, 11, 12), as the next test checks;
    // this order decides the expected notification sequence.
    void visitAll(DWFPublishedObject::Visitor& rVisitor) {
        DWFPublishedObject::tList oObjects;
        oFactory.getPublishedObjects(oObjects);
        for (DWFPublishedObject* pObject : oObjects) {
            pObject->accept(rVisitor);
        }
    }
};

}  // namespace

TEST(PublishedContentElement, FactoryMakesFindsAndOrdersByKey) {
    DWFPublishedContentElement::Factory oFactory;
    DWFPublishedObject* pLater = oFactory.makePublishedObject(30, S("later"));
    DWFPublishedObject* pFirst = oFactory.makePublishedObject(2, S("first"));
    EXPECT_NE(nullptr, dynamic_cast<DWFPublishedContentElement*>(pFirst));
    EXPECT_EQ(pLater, &oFactory.findPublishedObject(30));
    EXPECT_EQ(2u, oFactory.findPublishedObject(2).key());
    EXPECT_EQ(S("first"), oFactory.findPublishedObject(2).name());
    // A fresh object has index -1 until setIndex runs and is not an include definition.
    EXPECT_EQ(-1, pFirst->index());
    EXPECT_FALSE(pFirst->isIncludeDefinition());

    DWFPublishedObject::tList oObjects;
    oFactory.getPublishedObjects(oObjects);
    // The list is sorted by key, not by the order of creation: key 2 comes before key 30.
    EXPECT_EQ((DWFPublishedObject::tList{pFirst, pLater}), oObjects);

    // An unknown key throws instead of returning null.
    expectThrow<Ostrel::DWFDoesNotExistException>([&] { oFactory.findPublishedObject(3); }, u"Object not found");
    // One object per segment key: a second make under a key would orphan the first.
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oFactory.makePublishedObject(30, S("again")); },
                                                u"A published object with this key already exists");
    // The refused make leaves the first object under key 30 in place.
    EXPECT_EQ(S("later"), oFactory.findPublishedObject(30).name());
}

TEST(PublishedContentElement, ReferencesOwnReferenceAndHiding) {
    DWFPublishedContentElement::Factory oFactory;
    DWFPublishedObject* pDefinition = oFactory.makePublishedObject(1, S("Def"));
    pDefinition->addProperty(S("Colour"), S("Red"));
    DWFPublishedObject* pUser = oFactory.makePublishedObject(2, S("User"));
    // The factory makes DWFPublishedContentElement objects, as the previous test checks, so the
    // cast reaches ownReference and isHidden.
    auto* pElement = static_cast<DWFPublishedContentElement*>(pUser);

    // A reference under the object's own key is its own reference; with the flag the
    // definition's properties are reachable from the object.
    DWFString zName("use");
    // Key 2 is pUser's own key, so this reference is stored as the own reference and not added to
    // references().
    pUser->addReference(pDefinition, 2, &zName, true);
    ASSERT_NE(nullptr, pElement->ownReference());
    EXPECT_EQ(pDefinition, pElement->ownReference()->pObj);
    EXPECT_EQ(2u, pElement->ownReference()->nKey);
    EXPECT_EQ(S("use"), pElement->ownReference()->zName);
    EXPECT_TRUE(pUser->references().empty());
    ASSERT_NE(nullptr, pUser->findProperty(S("Colour"), S(""), false));

    // Other keys are appended in order.
    pUser->addReference(pDefinition, 7, nullptr, false);
    pUser->addReference(pDefinition, 8, nullptr, false);
    ASSERT_EQ(2u, pUser->references().size());
    EXPECT_EQ(7u, pUser->references()[0]->nKey);
    // A new reference starts with stream index -1, and a null name leaves its name empty.
    EXPECT_EQ(-1, pUser->references()[0]->nIndex);
    EXPECT_TRUE(pUser->references()[0]->zName.empty());

    struct Case {
        DWFPublishedObject::tKey nKey;
        bool bAnswer;
    } aCases[] = {{8, true}, {9, false}, {2, true}};
    for (const Case& c : aCases) {
        EXPECT_EQ(c.bAnswer, pUser->hide(c.nKey)) << c.nKey;
    }
    EXPECT_FALSE(pUser->references()[0]->bHidden);
    EXPECT_TRUE(pUser->references()[1]->bHidden);
    EXPECT_TRUE(pElement->isHidden());

    // Only published content elements can be referenced.
    DWFPublishedObject oPlain(5, S("plain"));
    expectThrow<Ostrel::DWFTypeMismatchException>([&] { pUser->addReference(&oPlain, 9, nullptr, false); },
                                                  u"The object passed in is not a DWFPublishedContentElement");
    expectThrow<Ostrel::DWFNullPointerException>([&] { pUser->addReference(nullptr, 9, nullptr, false); },
                                                 u"The include object pointer should not be null");
    // A plain published object has nothing to hide and agrees; content bindings are refused.
    EXPECT_TRUE(oPlain.hide(77));
    oPlain.addReference(pDefinition, 3, nullptr, false);
    EXPECT_EQ(1u, oPlain.references().size());
    expectThrow<Ostrel::DWFNotImplementedException>([&] { pUser->setContentObject(nullptr); },
                                                    u"This method is not implemented yet.");
    expectThrow<Ostrel::DWFNotImplementedException>([&] { pUser->setContentEntity(nullptr); },
                                                    u"This method is not implemented yet.");
}

// A path joins the keys from the root with '/'. The key 4000000000 prints whole, not as a negative
// number.
TEST(PublishedContentElement, PathsNameKeysFromTheRoot) {
    DWFPublishedObject oRoot(12, S("root"));
    DWFPublishedObject oChild(4000000000u, S("child"));
    DWFPublishedObject oGrandChild(7, S("grandchild"));
    oChild.setParent(&oRoot);
    oGrandChild.setParent(&oChild);
    EXPECT_EQ(S("12"), oRoot.path());
    EXPECT_EQ(S("12/4000000000"), oChild.path());
    EXPECT_EQ(S("12/4000000000/7"), oGrandChild.path());
}

TEST(PublishedContentElement, VisitorMakesEntitiesObjectsAndInstances) {
    ContentFixture f;
    Published p;
    Sink oSink;
    DWFPublishedContentElement::Visitor oVisitor;
    oVisitor.setContent(f.pContent);
    oVisitor.setContentResource(f.pResource.get());
    oVisitor.addNotificationSink(&oSink);
    p.visitAll(oVisitor);
    // A second pass (or an object met twice) adds nothing.
    p.visitAll(oVisitor);

    // Trace: the bolt is an include definition, so it yields only an entity. The frame yields an
    // unlabelled entity, its object and an instance at node 0, then one object and instance per
    // reference, at nodes 2 and 3, labelled by the reference's name or else the bolt's. The
    // bracket is an object of the bolt's entity with an instance at node 1.
    EXPECT_EQ((std::vector<std::string>{
                  "entity 10 Bolt",
                  "entity 11 ", "object 11 Frame", "instance 11 node 0",
                  "object 13 Bolt", "instance 13 node 2",
                  "object 14 Bolt, second use", "instance 14 node 3",
                  "object 12 Bracket", "instance 12 node 1"}),
              oSink.oSeen);

    // findElement looks up by stream index: 5 gives the bolt's entity, and 0 to 3 give the
    // objects.
    DWFEntity* pBolt = dynamic_cast<DWFEntity*>(oVisitor.findElement(5));
    DWFObject* pFrame = dynamic_cast<DWFObject*>(oVisitor.findElement(0));
    DWFObject* pBracket = dynamic_cast<DWFObject*>(oVisitor.findElement(1));
    DWFObject* pUse = dynamic_cast<DWFObject*>(oVisitor.findElement(2));
    DWFObject* pHiddenUse = dynamic_cast<DWFObject*>(oVisitor.findElement(3));
    ASSERT_TRUE(pBolt && pFrame && pBracket && pUse && pHiddenUse);
    // The bracket is an occurrence of the bolt; both uses are objects of the bolt's entity.
    EXPECT_EQ(pBolt, pBracket->getEntity());
    EXPECT_EQ(pBolt, pUse->getEntity());
    EXPECT_EQ(pBolt, pHiddenUse->getEntity());
    // The frame has the entity reported as "entity 11", not the bolt's.
    EXPECT_NE(pBolt, pFrame->getEntity());
    EXPECT_EQ(pFrame, pBracket->getParent());
    EXPECT_EQ(pFrame, pUse->getParent());
    EXPECT_EQ(nullptr, pFrame->getParent());

    // Properties: each object its own, the bolt's on its entity (and so on its occurrences).
    ASSERT_NE(nullptr, pFrame->findProperty(S("Part Number"), S(""), false));
    ASSERT_NE(nullptr, pBracket->findProperty(S("Mass"), S(""), false));
    EXPECT_EQ(S("kg"), pBracket->findProperty(S("Mass"), S(""), false)->units());
    // The bolt's "Material" property lives on its entity, so the bracket and the use both find it
    // through their entity.
    ASSERT_NE(nullptr, pBracket->findProperty(S("Material"), S("Physical"), false));
    ASSERT_NE(nullptr, pUse->findProperty(S("Material"), S("Physical"), false));

    // One instance per object, at the stream index of its segment; the hidden use is listed.
    std::unique_ptr<Ostrel::DWFIterator<DWFInstance*> > pInstances(
        f.pContent->findInstancesByResourceID(f.pResource->objectID()));
    ASSERT_TRUE(pInstances);
    std::vector<int> oNodes;
    for (; pInstances->valid(); pInstances->next()) {
        oNodes.push_back(pInstances->get()->getNode());
        EXPECT_EQ(-1, pInstances->get()->getGeometricVariation());
    }
    std::sort(oNodes.begin(), oNodes.end());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), oNodes);
    ASSERT_EQ(1u, oVisitor.getHiddenInstances().size());
    EXPECT_EQ(3, oVisitor.getHiddenInstances()[0]->getNode());
    EXPECT_EQ(pHiddenUse, oVisitor.getHiddenInstances()[0]->getRenderable());

    // The content document as an outside parser reads it.
    const std::string zDocument = f.document();
    // The document must parse as well-formed XML; the name passed in is exempted from that check.
    packagetest::expectWellFormed(zDocument, {"schemaLocation"});
    // The checks require the bracket and both bolt uses to point at the bolt's entity, and the
    // frame to contain three child objects with the labels listed.
    expectContent(zDocument,
                  "assert set(objects) == {'Frame', 'Bracket', 'Bolt', 'Bolt, second use'}, objects.keys()\n"
                  "assert props(objects['Frame']) == {'Part Number': 'F-100'}, props(objects['Frame'])\n"
                  "assert props(objects['Bracket']) == {'Mass': '2.5'}, props(objects['Bracket'])\n"
                  "assert props(entities['Bolt']) == {'Material': 'Steel'}, props(entities['Bolt'])\n"
                  "bolt = entities['Bolt'].get('id')\n"
                  "for name in ('Bracket', 'Bolt', 'Bolt, second use'):\n"
                  "    assert objects[name].get('entityRef') == bolt, name\n"
                  "frame = objects['Frame']\n"
                  "assert sorted(c.get('label') for c in frame.findall(NS + 'Object')) == "
                  "['Bolt', 'Bolt, second use', 'Bracket']\n");
}

TEST(PublishedContentElement, VisitorRefusals) {
    // Nothing to write into.
    {
        Published p;
        DWFPublishedContentElement::Visitor oVisitor;
        // The content is checked first and the resource second, each with its own message.
        expectThrow<Ostrel::DWFNullPointerException>([&] { p.pFrame->accept(oVisitor); },
                                                     u"The content pointer should not be null when visiting objects.");
        ContentFixture f;
        oVisitor.setContent(f.pContent);
        expectThrow<Ostrel::DWFNullPointerException>([&] { p.pFrame->accept(oVisitor); },
                                                     u"The resource was not set before visiting the objects.");
    }
    // An object the stream gave no index is refused rather than merged with another.
    {
        ContentFixture f;
        DWFPublishedContentElement::Factory oFactory;
        DWFPublishedObject* pA = oFactory.makePublishedObject(1, S("a"));
        DWFPublishedObject* pB = oFactory.makePublishedObject(2, S("b"));
        DWFPublishedContentElement::Visitor oVisitor;
        oVisitor.setContent(f.pContent);
        oVisitor.setContentResource(f.pResource.get());
        pA->setIndex(0);
        pA->accept(oVisitor);
        // pB was never given an index, so it throws even though pA, with index 0, was accepted.
        expectThrow<Ostrel::DWFUnexpectedException>([&] { pB->accept(oVisitor); },
                                                    u"The published object has no stream index");
    }
    // A parent not visited yet, and a parent that became an entity.
    {
        ContentFixture f;
        Published p;
        DWFPublishedContentElement::Visitor oVisitor;
        oVisitor.setContent(f.pContent);
        oVisitor.setContentResource(f.pResource.get());
        // The bracket's parent, the frame, has not been visited, so no element exists to hang the
        // bracket under.
        expectThrow<Ostrel::DWFDoesNotExistException>([&] { p.pBracket->accept(oVisitor); },
                                                      u"No element corresponding to the published object was found");
        DWFPublishedObject* pInside = p.oFactory.makePublishedObject(40, S("inside the bolt"));
        pInside->setParent(p.pBolt);
        pInside->setIndex(9);
        // The bolt is an include definition and becomes an entity, so a child placed under it
        // cannot become an object and throws.
        p.pBolt->accept(oVisitor);
        expectThrow<Ostrel::DWFTypeMismatchException>([&] { pInside->accept(oVisitor); },
                                                      u"Parent of an DWFObject should be a DWFObject");
    }
}

TEST(PublishedContentElement, PropertyVisitorSeesTheObject) {
    struct Counting : DWFPropertyVisitor {
        std::vector<DWFPropertyContainer*> oSeen;
        void visitPropertyContainer(DWFPropertyContainer& rContainer) override { oSeen.push_back(&rContainer); }
    } oVisitor;
    DWFPublishedContentElement oObject(3, S("x"));
    // Accepting a property visitor reports the object itself as its only property container.
    oObject.accept(oVisitor);
    ASSERT_EQ(1u, oVisitor.oSeen.size());
    EXPECT_EQ(&oObject, oVisitor.oSeen[0]);
}
