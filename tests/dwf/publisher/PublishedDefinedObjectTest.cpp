/*
 * Checks the defined-object publisher: a factory that makes published objects under unique numeric
 * keys, and a visitor that turns each object into an object definition plus placed instances in
 * two object-definition resources. The Documents fixture wires both resources into one visitor.
 * Published builds a bolt, a frame and a bracket, with stream indices set by hand as a segment
 * model would set them after closing. The tests visit every object and inspect the definitions,
 * instances, node numbers and serialized document. They also define a 10000-deep parent chain
 * starting from its deepest member and check each refusal message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/package/DefinedObject.h"
#include "dwf/package/ObjectDefinitionResource.h"
#include "dwf/publisher/PublishedDefinedObject.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"

using namespace Parvane;
using namespace publishtest;
using Ostrel::DWFString;

namespace {

// The two documents the publisher gives the visitor.
struct Documents {
    // Receives one definition per published object and every placed instance; definitions()
    // returns it as text.
    DWFObjectDefinitionResource oDefinitions{S("SpaceObjectDefinition"), S("object definition")};
    DWFObjectDefinitionResource oReferenced{S("ReferencedObjectDefinition"), S("Referenced")};
    // The visitor keeps only pointers to the two resources, so a Documents must outlive every
    // accept call made with its visitor.
    DWFPublishedDefinedObject::Visitor oVisitor;

    Documents() {
        // Without this call accept throws DWFNullPointerException, as VisitorRefusals checks.
        oVisitor.setObjectDefinitionResource(&oDefinitions);
        // The include definition's own instance lands here rather than in oDefinitions; the
        // visitor test expects exactly one, the bolt's.
        oVisitor.setReferencedResource(&oReferenced);
    }

    std::string definitions() {
        // The unique_ptr deletes the stream when the method returns.
        std::unique_ptr<Ostrel::DWFInputStream> pStream(oDefinitions.getInputStream());
        std::string zText;
        char aBuffer[4096];
        // Reads in 4096-byte chunks until read returns 0, appending only the n bytes actually read
        // each time.
        for (size_t n; (n = pStream->read(aBuffer, sizeof aBuffer)) > 0;) {
            zText.append(aBuffer, n);
        }
        return zText;
    }
};

// The objects segments leave: the bolt definition (key 10, stream index 5), the frame (11,
// index 0) using the bolt at indices 2 and 3 (the second use named), and the bracket (12,
// index 1) under the frame, itself an occurrence of the bolt.
struct Published {
    DWFPublishedDefinedObject::Factory oFactory;
    DWFPublishedObject* pBolt;
    DWFPublishedObject* pFrame;
    DWFPublishedObject* pBracket;

    Published() {
        pBolt = oFactory.makePublishedObject(10, S("Bolt"));
        // Marks the bolt as a definition that other objects use rather than a placed part.
        pBolt->setIncludeDefinition(true);
        pBolt->addProperty(S("Material"), S("Steel"));
        pFrame = oFactory.makePublishedObject(11, S("Frame"));
        pFrame->addProperty(S("Part Number"), S("F-100"));
        pBracket = oFactory.makePublishedObject(12, S("Bracket"));
        pBracket->setParent(pFrame);
        // The bracket's reference is under its own key 12 with the last flag true, so the bracket
        // itself is an occurrence of the bolt.
        pBracket->addReference(pBolt, 12, nullptr, true);
        // These are the two uses of the bolt inside the frame, under keys 13 and 14; only the
        // second carries a name.
        pFrame->addReference(pBolt, 13, nullptr, false);
        DWFString zSecond("second bolt");
        pFrame->addReference(pBolt, 14, &zSecond, false);
        // These are the stream indices the model would fill in; they become the instance node
        // numbers checked later.
        pBolt->setIndex(5);
        pFrame->setIndex(0);
        pBracket->setIndex(1);
        // The bracket's own occurrence shares the bracket's index 1, so the bracket's instance and
        // a bolt use both sit at node 1.
        pBracket->references()[0]->nIndex = 1;
        pFrame->references()[0]->nIndex = 2;
        pFrame->references()[1]->nIndex = 3;
    }
};

}  // namespace

TEST(PublishedDefinedObject, FactoryIsKeyed) {
    DWFPublishedDefinedObject::Factory oFactory;
    DWFPublishedObject* pObject = oFactory.makePublishedObject(4, S("four"));
    // The factory makes the defined-object subclass behind the base pointer.
    EXPECT_NE(nullptr, dynamic_cast<DWFPublishedDefinedObject*>(pObject));
    EXPECT_EQ(pObject, &oFactory.findPublishedObject(4));
    // Looking up an unknown key throws rather than returning null.
    expectThrow<Ostrel::DWFDoesNotExistException>([&] { oFactory.findPublishedObject(5); }, u"Object not found");
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oFactory.makePublishedObject(4, S("again")); },
                                                u"A published object with this key already exists");
    // Every reference is recorded, the one under the object's own key too.
    DWFPublishedObject* pDefinition = oFactory.makePublishedObject(1, S("def"));
    // The first reference is under the object's own key 4 with the flag true and the second is
    // under key 9; both are stored.
    pObject->addReference(pDefinition, 4, nullptr, true);
    pObject->addReference(pDefinition, 9, nullptr, false);
    ASSERT_EQ(2u, pObject->references().size());
    // hide accepts the key of a recorded reference.
    EXPECT_TRUE(pObject->hide(9));
}

TEST(PublishedDefinedObject, VisitorDefinesObjectsInstancesAndUses) {
    Documents d;
    Published p;
    DWFPublishedObject::tList oObjects;
    // Visiting follows the factory's list; none of the checks below depend on which object comes
    // first.
    p.oFactory.getPublishedObjects(oObjects);
    for (DWFPublishedObject* pObject : oObjects) {
        pObject->accept(d.oVisitor);
    }

    // Definitions are found by the decimal text of the published key.
    DWFDefinedObject* pBolt = d.oDefinitions.findObject(S("10"));
    DWFDefinedObject* pFrame = d.oDefinitions.findObject(S("11"));
    DWFDefinedObject* pBracket = d.oDefinitions.findObject(S("12"));
    ASSERT_TRUE(pBolt && pFrame && pBracket);
    // There are three definitions although the bolt is used three times, because uses become
    // instances, not new objects.
    EXPECT_EQ(3u, d.oDefinitions.objects().size());
    // The names are hidden properties; the objects' own properties come along.
    ASSERT_NE(nullptr, pBolt->findProperty(S("_name"), S("hidden")));
    EXPECT_EQ(S("Bolt"), pBolt->findProperty(S("_name"), S("hidden"))->value());
    ASSERT_NE(nullptr, pBolt->findProperty(S("Material")));
    EXPECT_EQ(S("Frame"), pFrame->findProperty(S("_name"), S("hidden"))->value());
    // Uses of the bolt are its children.
    EXPECT_EQ(2u, pFrame->children().size());
    ASSERT_EQ(1u, pBracket->children().size());
    EXPECT_EQ(pBolt, pBracket->children().begin()->second);

    // Placed instances: the frame at node 0, the bracket at 1 under the frame's, and the
    // three uses at their nodes; the bolt's own instance went to the dropped document.
    DWFDefinedObjectInstance* pFrameInstance = pFrame->getInstance(S("0"));
    DWFDefinedObjectInstance* pBracketInstance = pBracket->getInstance(S("1"));
    ASSERT_TRUE(pFrameInstance && pBracketInstance);
    EXPECT_EQ(S("0"), pFrameInstance->id());
    EXPECT_EQ(pFrameInstance, pBracketInstance->getParent());
    ASSERT_NE(nullptr, pFrameInstance->findProperty(S("Part Number")));
    // The five placed instances are frame 0, bracket 1 and the bolt uses at 1, 2 and 3, which is
    // why the Python check sorts the nodes to 0, 1, 1, 2, 3.
    EXPECT_EQ(5u, d.oDefinitions.instances().size());
    // The bolt's own instance, at index 5, is the only one in the referenced resource.
    ASSERT_EQ(1u, d.oReferenced.instances().size());
    EXPECT_EQ(pBolt, d.oReferenced.instances().begin()->second->getObject());
    DWFDefinedObjectInstance* pSecondUse = pBolt->getInstance(S("3"));
    ASSERT_NE(nullptr, pSecondUse);
    EXPECT_EQ(pFrameInstance, pSecondUse->getParent());
    EXPECT_EQ(S("second bolt"), pSecondUse->findProperty(S("_name"), S("hidden"))->value());
    // The unnamed use at index 2 gets no hidden name.
    EXPECT_EQ(nullptr, pBolt->getInstance(S("2"))->findProperty(S("_name"), S("hidden")));
    ASSERT_NE(nullptr, pBolt->getInstance(S("1")));
    EXPECT_EQ(pBracketInstance, pBolt->getInstance(S("1"))->getParent());
    // Node numbers in the order of definition and use.
    EXPECT_EQ(1u, p.pFrame->nodeNumber());
    EXPECT_EQ(4u, p.pBracket->nodeNumber());
    EXPECT_EQ(5u, p.pBolt->nodeNumber());
    EXPECT_EQ(6u, d.oVisitor.nextNodeNumber());

    // The document: well formed, every instance id unique, every child id an instance.
    const std::string zDocument = d.definitions();
    // The Python check runs only when python3 is present; otherwise well-formedness is the only
    // document check.
    packagetest::expectWellFormed(zDocument);
    if (testsupport::haveTool("python3")) {
        testsupport::TempDir oDir;
        testsupport::writeFile(oDir.file("defs.xml"), zDocument);
        std::string zOutput;
        EXPECT_EQ(0, testsupport::runPython(
                         "import sys, xml.etree.ElementTree as ET\n"
                         "root = ET.parse(sys.argv[1]).getroot()\n"
                         "inst = [e for e in root.iter() if e.tag.endswith('Instance')]\n"
                         "ids = [e.get('id') for e in inst]\n"
                         "assert len(ids) == 5 and len(set(ids)) == 5, ids\n"
                         "assert sorted(e.get('nodes') for e in inst) == ['0', '1', '1', '2', '3']\n"
                         "for e in inst:\n"
                         "    for c in (e.get('children') or '').split():\n"
                         "        assert c in ids, (c, ids)\n"
                         "objs = {e.get('id') for e in root.iter() if e.tag.endswith('Object')}\n"
                         "assert objs == {'10', '11', '12'}, objs\n"
                         "assert {e.get('object') for e in inst} <= objs\n",
                         {oDir.file("defs.xml")}, &zOutput))
            << zOutput << "\n"
            << zDocument;
    }
}

TEST(PublishedDefinedObject, ParentsAreDefinedFirstWithoutRecursion) {
    // Keys run from 1 to 10000 with stream index key - 1, and each object is the child of the one
    // made before it.
    const int kDepth = 10000;
    Documents d;
    DWFPublishedDefinedObject::Factory oFactory;
    DWFPublishedObject* pParent = nullptr;
    for (int i = 0; i < kDepth; ++i) {
        DWFPublishedObject* pObject = oFactory.makePublishedObject(static_cast<DWFPublishedObject::tKey>(i + 1), S("n"));
        pObject->setParent(pParent);
        pObject->setIndex(i);
        pParent = pObject;
    }
    // The deepest first: every ancestor is defined on the way, each once.
    pParent->accept(d.oVisitor);
    EXPECT_EQ(static_cast<size_t>(kDepth), d.oDefinitions.objects().size());
    EXPECT_EQ(static_cast<size_t>(kDepth), d.oDefinitions.instances().size());
    // Key 10000 sits at index 9999, and its parent instance is key 9999's at index 9998.
    DWFDefinedObjectInstance* pDeepest = d.oDefinitions.findObject(S("10000"))->getInstance(S("9999"));
    ASSERT_NE(nullptr, pDeepest);
    EXPECT_EQ(d.oDefinitions.findObject(S("9999"))->getInstance(S("9998")), pDeepest->getParent());
    // Visiting an ancestor again defines nothing more.
    oFactory.findPublishedObject(1).accept(d.oVisitor);
    EXPECT_EQ(static_cast<size_t>(kDepth), d.oDefinitions.objects().size());
}

TEST(PublishedDefinedObject, VisitorRefusals) {
    Published p;
    {
        // A visitor with no resources set refuses the first accept.
        DWFPublishedDefinedObject::Visitor oVisitor;
        expectThrow<Ostrel::DWFNullPointerException>([&] { p.pFrame->accept(oVisitor); },
                                                     u"The object definition resource pointer was not initialized");
    }
    {
        Documents d;
        // This object is never given setIndex, so it has no stream index to place an instance at.
        DWFPublishedObject* pLost = p.oFactory.makePublishedObject(30, S("no index"));
        expectThrow<Ostrel::DWFUnexpectedException>([&] { pLost->accept(d.oVisitor); },
                                                    u"The published object has no stream index");
        // A child of an include definition has no placed parent instance to hang under.
        DWFPublishedObject* pInside = p.oFactory.makePublishedObject(31, S("inside"));
        // The bolt is an include definition whose instance goes to the referenced resource, so
        // this child finds no parent instance among the definitions.
        pInside->setParent(p.pBolt);
        pInside->setIndex(8);
        expectThrow<Ostrel::DWFUnexpectedException>([&] { pInside->accept(d.oVisitor); },
                                                    u"Inconsistent structure - expected matching parent instance");
        // reset clears the definition resource pointer and starts node numbers again at 1.
        d.oVisitor.reset();
        EXPECT_EQ(nullptr, d.oVisitor.getObjectDefinitionResource());
        EXPECT_EQ(1u, d.oVisitor.nextNodeNumber());
    }
}
