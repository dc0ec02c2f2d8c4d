/*
 * Checks how segments write a scene stream and publish objects. Each DWFSegment or
 * DWFIncludeSegment writes through the StreamBuilder that Model passes in all four builder roles,
 * and named segments register published objects with a content-element factory. Tests read the
 * finished stream back with StreamReader and compare the Record list (opcode plus text) against
 * expected sequences. indexObjects then sets stream indices from the toolkit's key-to-index
 * lookup, so the content-element visitor can build DWFObject and DWFEntity elements. Further tests
 * cover the key sequence and copies, include bindings, refusals by segment state, 10000 nesting
 * levels and keys made on several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "dwf/package/Entity.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "dwf/publisher/StreamBuilder.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/model/StyleSegment.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using namespace publishtest;
using Ostrel::DWFString;

namespace {

// Named segments appear in the stream under the decimal text of their key; for example, key 7
// appears as "7".
std::string key(DWFSegment::tKey nKey) { return std::to_string(nKey); }

// The stand-in model: builders over one stream, the content-element factory, and the way
// segments are made from it.
struct Model {
    // One builder fills every role, so all records land in a single stream in write order.
    StreamBuilder oBuilder;
    DWFPublishedContentElement::Factory oFactory;
    // This flag is passed to each new segment; true permits several includes per segment, as
    // IncludesAndTheirBindings shows.
    bool bDefinedObjects = false;

    DWFSegment segment() {
        return DWFSegment(oBuilder, oBuilder, oBuilder, oBuilder, oFactory, nullptr, bDefinedObjects);
    }
    DWFIncludeSegment includeSegment() {
        return DWFIncludeSegment(oBuilder, oBuilder, oBuilder, oBuilder, oFactory, bDefinedObjects);
    }

    // Writes a triangle through the segment's shell handler.
    static void shell(DWFSegment& rSegment, float nZ) {
        TK_Shell* pShell = rSegment.getShellHandler();
        const float aPoints[9] = {0, 0, nZ, 1, 0, nZ, 0, 1, nZ};
        const int aFaces[4] = {3, 0, 1, 2};
        pShell->set_points(3, aPoints);
        pShell->set_faces(4, aFaces);
        // The segment must be open, or getShellHandler has already thrown, as RefusalsByState
        // checks.
        pShell->serialize(0);
    }
    static void colour(DWFSegment& rSegment, float nRed) {
        TK_Color_RGB* pColour = rSegment.getColorRGBHandler();
        pColour->geometry_mask = 1;
        pColour->RGB[0] = nRed;
        pColour->serialize(0);
    }

    // The stream indices of the objects' keys, as the model fills them in after closing.
    void indexObjects() {
        auto indexOf = [&](DWFPublishedObject::tKey nKey) {
            int nIndex = -1;
            // nIndex starts at -1, and any key whose lookup does not return Ok gets -1.
            return oBuilder.oToolkit.KeyToIndex(static_cast<int>(nKey), nIndex) == StreamStatus::Ok ? nIndex : -1;
        };
        DWFPublishedObject::tList oObjects;
        oFactory.getPublishedObjects(oObjects);
        for (DWFPublishedObject* pObject : oObjects) {
            pObject->setIndex(indexOf(pObject->key()));
            // Each reference gets the index of the key it was recorded under, not the index of the
            // referenced definition.
            for (DWFPublishedObject::tReference* pReference : pObject->references()) {
                pReference->nIndex = indexOf(pReference->nKey);
            }
            auto* pElement = dynamic_cast<DWFPublishedContentElement*>(pObject);
            // Only elements that carry an own reference need it indexed; the others return null
            // and are skipped.
            if (pElement != nullptr && pElement->ownReference() != nullptr) {
                pElement->ownReference()->nIndex = indexOf(pElement->ownReference()->nKey);
            }
        }
    }
};

// The text defaults to empty for records that carry none, such as ')'.
Record R(int nOpcode, const std::string& zText = "") { return Record{nOpcode, zText}; }

}  // namespace

TEST(Segment, KeysAreConsecutiveAndCopiesKeepThem) {
    Model m;
    DWFSegment oFirst = m.segment();
    DWFSegment oSecond = m.segment();
    // Keys start above zero, and both segment kinds draw from one increasing sequence.
    EXPECT_GT(oFirst.key(), 0u);
    EXPECT_EQ(oFirst.key() + 1, oSecond.key());
    DWFIncludeSegment oInclude = m.includeSegment();
    EXPECT_EQ(oSecond.key() + 1, oInclude.key());
    // Copy construction and assignment keep the source's key instead of taking a new one.
    DWFSegment oCopy(oFirst);
    EXPECT_EQ(oFirst.key(), oCopy.key());
    oCopy = oSecond;
    EXPECT_EQ(oSecond.key(), oCopy.key());
    // A copy of an include segment keeps its prefix: opened, it names itself as an include.
    DWFSegment oIncludeCopy(oInclude);
    // The copy is the first segment opened, so oRecords[0] is its open record.
    oIncludeCopy.open(S("copy"));
    oIncludeCopy.close();
    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(m.oBuilder.finish());
    ASSERT_FALSE(oRecords.empty());
    // Include segments open under "?Include Library/" followed by their key.
    EXPECT_EQ(R('(', "?Include Library/" + key(oInclude.key())), oRecords[0]);
}

// A small model: a shared bolt written once as an include segment and used twice, named and
// unnamed segments nested in a frame, each with attributes, a shell, properties and
// visibility. The stream reads back as the expected records, and the published objects
// become content elements that carry the properties.
TEST(Segment, ModelTreeReadsBackAndPublishesItsProperties) {
    Model m;
    ContentFixture f;

    // The bolt is written first, so its records lead the stream and it takes tag 0.
    DWFIncludeSegment oBolt = m.includeSegment();
    oBolt.open(S("Bolt"), true);
    // The third argument is the property category; the Python check reads only name and value.
    oBolt.addProperty(S("Material"), S("Steel"), S("Physical"));
    Model::shell(oBolt, 9);
    // The include segment is closed before any other segment includes it.
    oBolt.close();

    DWFSegment oFrame = m.segment();
    oFrame.open(S("Frame"));
    Model::colour(oFrame, 0.5f);
    Model::shell(oFrame, 0);
    oFrame.addProperty(S("Part Number"), S("F-100"));
    // This is written as a 'V' record whose text ends in the value, here "127=1".
    oFrame.setVisibility(1);

    // Children are made by the parent and must still be opened before use.
    DWFSegment oBracket = oFrame.openSegment();
    oBracket.open(S("Bracket"));
    oBracket.addProperty(DWFProperty(S("Mass"), S("2.5"), S(""), S("double"), S("kg")));
    // With update true, the bracket's published object records its use of the bolt.
    oBracket.include(oBolt.key(), true);
    oBracket.setVisibility(0);
    oBracket.close();

    DWFSegment oGroup = oFrame.openSegment();
    // An unnamed open makes no published object, so the group has no entry in the factory.
    oGroup.open();
    // parentObject skips unnamed segments up to the nearest named one.
    EXPECT_EQ(oFrame.publishedObject(), oGroup.parentObject());
    Model::colour(oGroup, 1.0f);
    Model::shell(oGroup, 1);
    // An unnamed segment's properties go to its named ancestor.
    oGroup.addProperty(new DWFProperty(S("Finish"), S("Matt")));
    oGroup.setVisibility(3);
    DWFSegment oUse = oGroup.openSegment();
    oUse.open();
    EXPECT_EQ(oFrame.publishedObject(), oUse.parentObject());
    // The string names this use and becomes the label of its content object.
    oUse.include(oBolt, S("Bolt, second use"));
    // Hiding is allowed here because the unnamed segment has an include; RefusalsByState shows the
    // refusal without one.
    oUse.hideFromDefaultModel();
    oUse.close();
    DWFSegment oPlate = oGroup.openSegment();
    oPlate.open(S("Plate"));
    Model::colour(oPlate, 0.25f);
    Model::shell(oPlate, 2);
    oPlate.addProperty(S("Thickness"), S("3"), S(""), S(""), S("mm"));
    // 0x7F is 127, which is written as "127=127".
    oPlate.setVisibility(0x7F);
    oPlate.close();
    oGroup.close();
    oFrame.close();

    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(m.oBuilder.finish());
    EXPECT_TRUE(oReader.bComplete);
    EXPECT_EQ(0, oReader.nFinalDepth);
    // Frame, group, then use or plate makes three levels at most.
    EXPECT_EQ(3, oReader.nDeepest);
    const std::string zBoltPath = "?Include Library/" + key(oBolt.key());
    // Tags run from 0 to 5 in open order, and unnamed segments open with empty text. The unnamed
    // use writes its 'U' record only after the include has made it an object.
    const std::vector<Record> oExpected = {
        R('(', zBoltPath), R('q', "0"), R('U', "node"), R('S'), R(')'),
        R('(', key(oFrame.key())), R('q', "1"), R('U', "node"), R('~'), R('S'), R('V', "127=1"),
        R('(', key(oBracket.key())), R('q', "2"), R('U', "node"), R('<', zBoltPath), R('V', "127=0"), R(')'),
        R('(', ""), R('q', "3"), R('~'), R('S'), R('V', "127=3"),
        R('(', ""), R('q', "4"), R('<', zBoltPath), R('U', "node"), R(')'),
        R('(', key(oPlate.key())), R('q', "5"), R('U', "node"), R('~'), R('S'), R('V', "127=127"), R(')'),
        R(')'),
        R(')')};
    EXPECT_EQ(oExpected, oRecords);

    // Published objects: names and parents, the bolt as a definition used twice.
    DWFPublishedObject& rFrame = m.oFactory.findPublishedObject(oFrame.key());
    DWFPublishedObject& rPlate = m.oFactory.findPublishedObject(oPlate.key());
    EXPECT_EQ(S("Frame"), rFrame.name());
    EXPECT_EQ(&rFrame, rPlate.parent());
    EXPECT_TRUE(m.oFactory.findPublishedObject(oBolt.key()).isIncludeDefinition());
    EXPECT_NE(nullptr, oFrame.findProperty(S("Finish")));
    // The unnamed group never registered with the factory, so a lookup by its key throws.
    EXPECT_EQ(nullptr, oGroup.publishedObject());
    expectThrow<Ostrel::DWFDoesNotExistException>([&] { m.oFactory.findPublishedObject(oGroup.key()); },
                                                  u"Object not found");

    // Indices must be set before visiting, because findElement below looks elements up by them.
    m.indexObjects();
    DWFPublishedContentElement::Visitor oVisitor;
    oVisitor.setContent(f.pContent);
    oVisitor.setContentResource(f.pResource.get());
    DWFPublishedObject::tList oObjects;
    m.oFactory.getPublishedObjects(oObjects);
    for (DWFPublishedObject* pObject : oObjects) {
        pObject->accept(oVisitor);
    }
    // Instances at the Tag order of the stream: frame 1, bracket 2, the bolt's use 4, plate 5.
    DWFObject* pFrame = dynamic_cast<DWFObject*>(oVisitor.findElement(1));
    DWFObject* pBracket = dynamic_cast<DWFObject*>(oVisitor.findElement(2));
    DWFObject* pUse = dynamic_cast<DWFObject*>(oVisitor.findElement(4));
    DWFObject* pPlate = dynamic_cast<DWFObject*>(oVisitor.findElement(5));
    // The include definition becomes an entity at its tag 0, and both uses point to it.
    DWFEntity* pBolt = dynamic_cast<DWFEntity*>(oVisitor.findElement(0));
    ASSERT_TRUE(pFrame && pBracket && pUse && pPlate && pBolt);
    // Tag 3 belongs to the unnamed group, which has no element.
    EXPECT_EQ(nullptr, oVisitor.findElement(3));
    EXPECT_EQ(pBolt, pBracket->getEntity());
    EXPECT_EQ(pBolt, pUse->getEntity());
    EXPECT_EQ(pFrame, pUse->getParent());
    EXPECT_EQ(pFrame, pPlate->getParent());
    // The only hidden instance is the use hidden from the default model, at node 4.
    ASSERT_EQ(1u, oVisitor.getHiddenInstances().size());
    EXPECT_EQ(4, oVisitor.getHiddenInstances()[0]->getNode());

    const std::string zDocument = f.document();
    packagetest::expectWellFormed(zDocument, {"schemaLocation"});
    // The use's label is the name given to include, and the group's Finish property shows up among
    // the frame's properties.
    expectContent(zDocument,
                  "assert set(objects) == {'Frame', 'Bracket', 'Plate', 'Bolt, second use'}, objects.keys()\n"
                  "assert props(objects['Frame']) == {'Part Number': 'F-100', 'Finish': 'Matt'}, "
                  "props(objects['Frame'])\n"
                  "assert props(objects['Bracket']) == {'Mass': '2.5'}\n"
                  "assert props(objects['Plate']) == {'Thickness': '3'}\n"
                  "assert props(entities['Bolt']) == {'Material': 'Steel'}\n"
                  "bolt = entities['Bolt'].get('id')\n"
                  "assert objects['Bracket'].get('entityRef') == bolt\n"
                  "assert objects['Bolt, second use'].get('entityRef') == bolt\n"
                  "children = [o.get('label') for o in objects['Frame'].findall(NS + 'Object')]\n"
                  "assert sorted(children) == ['Bolt, second use', 'Bracket', 'Plate'], children\n");
}

TEST(Segment, OpensWithAndWithoutPublishedEdges) {
    Model m;
    DWFSegment oRoot = m.segment();
    oRoot.open(S("root"));
    DWFSegment oNamed = oRoot.openSegment();
    // The second argument true asks for the published-edges style.
    oNamed.open(S("named"), true);
    oNamed.close();
    DWFSegment oUnnamed = oRoot.openSegment();
    // For an unnamed segment with edges, the style goes inside its own segment and the 'U' text is
    // "edges" alone.
    oUnnamed.open(nullptr, true);
    oUnnamed.close();
    DWFSegment oByPointer = oRoot.openSegment();
    const DWFString zName("by pointer");
    // The name is taken by pointer; the null pointer above left that segment unnamed.
    oByPointer.open(&zName);
    oByPointer.close();
    oRoot.close();
    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(m.oBuilder.finish());
    const std::string zEdges = DWFSegment::kPublishedEdgesStyle;
    const std::vector<Record> oExpected = {
        R('(', key(oRoot.key())), R('q', "0"), R('U', "node"),
        // The edges style of a named segment lands in the enclosing segment.
        R('{', zEdges), R('(', key(oNamed.key())), R('q', "1"), R('U', "node,edges"), R(')'),
        R('(', ""), R('q', "2"), R('{', zEdges), R('U', "edges"), R(')'),
        R('(', key(oByPointer.key())), R('q', "3"), R('U', "node"), R(')'),
        R(')')};
    EXPECT_EQ(oExpected, oRecords);
    // The name given by pointer is stored as the object's name.
    EXPECT_EQ(S("by pointer"), m.oFactory.findPublishedObject(oByPointer.key()).name());
    EXPECT_EQ(S("named"), m.oFactory.findPublishedObject(oNamed.key()).name());
}

TEST(Segment, IncludesAndTheirBindings) {
    Model m;
    DWFIncludeSegment oBolt = m.includeSegment();
    oBolt.open(S("Bolt"));
    oBolt.close();
    DWFSegment oPlain = m.segment();
    oPlain.open(S("plain"));
    oPlain.close();

    // An unnamed top-level segment that includes with update becomes an occurrence of the
    // definition, named after it.
    DWFSegment oTop = m.segment();
    oTop.open();
    // A top-level unnamed segment that includes with update gains a published object under its own
    // key.
    oTop.include(oBolt, true);
    DWFPublishedObject* pOwn = oTop.publishedObject();
    ASSERT_NE(nullptr, pOwn);
    EXPECT_EQ(oTop.key(), pOwn->key());
    EXPECT_EQ(S("Bolt"), pOwn->name());
    auto* pElement = dynamic_cast<DWFPublishedContentElement*>(pOwn);
    ASSERT_TRUE(pElement && pElement->ownReference());
    // The own reference carries no name because the include gave none; the object takes the
    // definition's name instead.
    EXPECT_TRUE(pElement->ownReference()->zName.empty());
    // Only one include per segment with content elements.
    expectThrow<Ostrel::DWFUnexpectedException>(
        [&] { oTop.include(oBolt.key(), false); },
        u"This segment already has an include. Only one include per segment is allowed.");
    // Now it has an object, it takes properties and can be hidden.
    oTop.addProperty(S("Torque"), S("12"));
    oTop.hideFromDefaultModel();
    EXPECT_TRUE(pElement->isHidden());
    oTop.close();

    // A refused include leaves the segment free to include.
    DWFSegment oOther = m.segment();
    oOther.open(S("other"));
    // A plain segment's key is refused; the expected records show that the three refused calls
    // wrote nothing.
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oOther.include(oPlain.key(), true); },
                                                u"The key provided doesn't refer to an IncludeSegment");
    expectThrow<Ostrel::DWFDoesNotExistException>([&] { oOther.include(999999999u, true); }, u"Object not found");
    DWFIncludeSegment oNeverOpened = m.includeSegment();
    // An include segment that was never opened has no published object to reference.
    expectThrow<Ostrel::DWFNullPointerException>([&] { oOther.include(oNeverOpened, true); },
                                                 u"The include object pointer should not be null");
    // Succeeds after three refusals and carries the given name on the own reference.
    oOther.include(oBolt.key(), S("renamed"));
    auto* pOther = dynamic_cast<DWFPublishedContentElement*>(oOther.publishedObject());
    ASSERT_TRUE(pOther && pOther->ownReference());
    EXPECT_EQ(S("renamed"), pOther->ownReference()->zName);
    // Without update the published objects are left alone.
    DWFSegment oQuiet = oOther.openSegment();
    oQuiet.open();
    // Without update nothing is recorded on the enclosing object, though a '<' record is still
    // written.
    oQuiet.include(oBolt, false);
    EXPECT_TRUE(oOther.publishedObject()->references().empty());
    oQuiet.close();
    oOther.close();

    // Defined-object mode allows several includes.
    m.bDefinedObjects = true;
    DWFSegment oMany = m.segment();
    oMany.open(S("many"));
    oMany.include(oBolt.key(), false);
    oMany.include(oBolt, false);
    oMany.close();

    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(m.oBuilder.finish());
    const std::string zBolt = "?Include Library/" + key(oBolt.key());
    // oOther holds its one accepted include followed by the quiet child's, and oMany writes two
    // '<' records.
    const std::vector<Record> oExpected = {
        R('(', zBolt), R('q', "0"), R('U', "node"), R(')'),
        R('(', key(oPlain.key())), R('q', "1"), R('U', "node"), R(')'),
        R('(', ""), R('q', "2"), R('<', zBolt), R('U', "node"), R(')'),
        R('(', key(oOther.key())), R('q', "3"), R('U', "node"), R('<', zBolt),
        R('(', ""), R('q', "4"), R('<', zBolt), R(')'), R(')'),
        R('(', key(oMany.key())), R('q', "5"), R('U', "node"), R('<', zBolt), R('<', zBolt), R(')')};
    EXPECT_EQ(oExpected, oRecords);
}

TEST(Segment, RefusalsByState) {
    Model m;
    // Needed only as an argument to style().
    DWFStyleSegment oStyle(m.oBuilder, m.oBuilder, 0);
    DWFSegment oNew = m.segment();
    // Every call in this table writes to the stream and so needs an open segment.
    const struct {
        const char* zWhat;
        std::function<void(DWFSegment&)> fCall;
    } aWriting[] = {
        {"openSegment", [](DWFSegment& s) { s.openSegment(); }},
        {"close", [](DWFSegment& s) { s.close(); }},
        {"style", [&](DWFSegment& s) { s.style(oStyle); }},
        {"setVisibility", [](DWFSegment& s) { s.setVisibility(1); }},
        {"include", [](DWFSegment& s) { s.include(1u, true); }},
        {"getShellHandler", [](DWFSegment& s) { s.getShellHandler(); }},
        {"getColorRGBHandler", [](DWFSegment& s) { s.getColorRGBHandler(); }},
        {"getTextureHandler", [](DWFSegment& s) { s.getTextureHandler(); }},
        {"openLocalLightAttributes", [](DWFSegment& s) { s.openLocalLightAttributes(); }},
    };
    // Before open, and once closed: nothing more may reach the stream.
    DWFSegment oClosed = m.segment();
    oClosed.open(S("closed"));
    oClosed.close();
    for (const auto& rCase : aWriting) {
        // zWhat names the failing call in the test output.
        expectThrow<Ostrel::DWFUnexpectedException>([&] { rCase.fCall(oNew); }, u"Segment must be open", rCase.zWhat);
        expectThrow<Ostrel::DWFUnexpectedException>([&] { rCase.fCall(oClosed); }, u"Segment must be open",
                                                    rCase.zWhat);
    }
    // A closed segment cannot be reopened, with or without a name.
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oClosed.open(S("again")); }, u"Segment already open");
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oClosed.open(); }, u"Segment already open");
    // The closed segment's object still takes properties; an unopened one refuses them.
    oClosed.addProperty(S("late"), S("1"));
    EXPECT_NE(nullptr, oClosed.findProperty(S("late")));
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oNew.addProperty(S("a"), S("b")); }, u"Segment must be open");

    DWFSegment oTop = m.segment();
    // An unnamed top-level segment with no include has no published object, hence "non-rooted" in
    // the messages below.
    oTop.open();
    const struct {
        const char* zWhat;
        std::function<void()> fCall;
        const char16_t* zMessage;
    } aUnrooted[] = {
        {"addProperty", [&] { oTop.addProperty(S("a"), S("b")); }, u"Cannot add property to non-rooted segment"},
        {"addProperty copy", [&] { oTop.addProperty(DWFProperty(S("a"), S("b"))); },
         u"Cannot add property to non-rooted segment"},
        {"addPropertyContainer", [&] { oTop.addPropertyContainer(nullptr); },
         u"Cannot add property to non-rooted segment"},
        {"referencePropertyContainer", [&] { oTop.referencePropertyContainer(nullptr); },
         u"Cannot add property to non-rooted segment"},
        {"removeAllPropertyContainers", [&] { DWFPropertyContainer::tList l; oTop.removeAllPropertyContainers(l); },
         u"Cannot remove property from non-rooted segment"},
        {"removeOwnedPropertyContainers",
         [&] { DWFPropertyContainer::tList l; oTop.removeOwnedPropertyContainers(l); },
         u"Cannot remove property from non-rooted segment"},
        {"copyProperties", [&] { DWFPropertyContainer c; oTop.copyProperties(c); },
         u"Cannot copy property to non-rooted segment"},
    };
    for (const auto& rCase : aUnrooted) {
        expectThrow<Ostrel::DWFUnexpectedException>(rCase.fCall, rCase.zMessage, rCase.zWhat);
    }
    // The refused calls left nothing behind.
    EXPECT_EQ(nullptr, oTop.findProperty(S("a")));
    EXPECT_EQ(nullptr, oTop.getProperties());
    // Hiding needs a name or an include, and this segment has neither.
    expectThrow<Ostrel::DWFIllegalStateException>(
        [&] { oTop.hideFromDefaultModel(); },
        u"Only named segments, and unnamed segments with includes maybe hidden from the default model.");
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oTop.style(oStyle); }, u"Style segments must be named");
    // StreamBuilder supplies no view or clip-region handler.
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oTop.getViewHandler(); },
                                                    u"Handler not available in this builder");
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oTop.getClipRegionHandler(); },
                                                    u"Handler not available in this builder");
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oTop.setContentEntity(nullptr); },
                                                    u"This method is not implemented yet.");
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oTop.setContentObject(nullptr); },
                                                    u"This method is not implemented yet.");
    oTop.close();
}

// Ten thousand nested segments, named and unnamed in turn, each with a property: nothing in
// writing, reading or publishing walks the depth on the call stack.
TEST(Segment, TenThousandLevelsDeep) {
    const int kDepth = 10000;
    Model m;
    ContentFixture f;
    std::vector<DWFSegment> oOpen;
    // Reserved so push_back never reallocates, because rSegment refers into the vector while
    // openSegment's result is appended.
    oOpen.reserve(kDepth);
    oOpen.push_back(m.segment());
    for (int i = 0; i < kDepth; ++i) {
        DWFSegment& rSegment = oOpen.back();
        // Even levels are named and carry a "Level" property, and odd levels are unnamed, which
        // gives 5000 published objects in all.
        if (i % 2 == 0) {
            rSegment.open(S(("level " + std::to_string(i)).c_str()));
            rSegment.addProperty(S("Level"), S(std::to_string(i).c_str()));
        } else {
            rSegment.open();
        }
        if (i + 1 < kDepth) {
            // The last level opens no child, which gives exactly 10000 segments.
            oOpen.push_back(rSegment.openSegment());
        }
    }
    // Geometry is written only at the deepest level.
    Model::shell(oOpen.back(), 1);
    // Segments are closed innermost first, as nesting requires.
    while (!oOpen.empty()) {
        oOpen.back().close();
        oOpen.pop_back();
    }
    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(m.oBuilder.finish());
    EXPECT_TRUE(oReader.bComplete);
    // All 10000 levels were open at once, and every one of them closed.
    EXPECT_EQ(kDepth, oReader.nDeepest);
    EXPECT_EQ(0, oReader.nFinalDepth);
    int nOpens = 0, nCloses = 0, nTags = 0;
    for (const Record& r : oRecords) {
        nOpens += r.nOpcode == '(';
        nCloses += r.nOpcode == ')';
        nTags += r.nOpcode == 'q';
    }
    EXPECT_EQ(kDepth, nOpens);
    EXPECT_EQ(kDepth, nCloses);
    EXPECT_EQ(kDepth, nTags);

    m.indexObjects();
    DWFPublishedContentElement::Visitor oVisitor;
    oVisitor.setContent(f.pContent);
    oVisitor.setContentResource(f.pResource.get());
    DWFPublishedObject::tList oObjects;
    m.oFactory.getPublishedObjects(oObjects);
    // There is one published object per named level: 10000 / 2 = 5000.
    ASSERT_EQ(static_cast<size_t>(kDepth / 2), oObjects.size());
    // The deepest object's path names every named ancestor from the root.
    const std::string zPath = utf8(oObjects.back()->path());
    EXPECT_EQ(static_cast<long>(kDepth / 2 - 1), std::count(zPath.begin(), zPath.end(), '/'));
    EXPECT_EQ(0u, zPath.find(key(oObjects.front()->key()) + "/"));
    for (DWFPublishedObject* pObject : oObjects) {
        pObject->accept(oVisitor);
    }
    // The deepest object hangs kDepth / 2 - 1 objects below the root.
    DWFObject* pDeepest = dynamic_cast<DWFObject*>(oVisitor.findElement(kDepth - 2));
    ASSERT_NE(nullptr, pDeepest);
    EXPECT_NE(nullptr, pDeepest->findProperty(S("Level"), S(""), false));
    int nAncestors = 0;
    for (DWFObject* p = pDeepest->getParent(); p != nullptr; p = p->getParent()) {
        ++nAncestors;
    }
    // Unnamed levels make no objects, so the parent chain holds the 4999 named ancestors.
    EXPECT_EQ(kDepth / 2 - 1, nAncestors);
}

// Segments made on several threads at once never share a key.
TEST(Segment, KeysAreUniqueAcrossThreads) {
    Model m;
    const int kThreads = 4, kEach = 2000;
    // Each thread fills only its own vector, so the test itself needs no locking.
    std::vector<std::vector<DWFSegment::tKey> > oKeys(kThreads);
    std::vector<std::thread> oThreads;
    for (int t = 0; t < kThreads; ++t) {
        oThreads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The segment is a temporary, and only its key is kept.
                oKeys[t].push_back(m.segment().key());
            }
        });
    }
    for (std::thread& rThread : oThreads) {
        rThread.join();
    }
    std::vector<DWFSegment::tKey> oAll;
    for (const auto& rKeys : oKeys) {
        // Within one thread, keys come out increasing.
        EXPECT_TRUE(std::is_sorted(rKeys.begin(), rKeys.end()));
        oAll.insert(oAll.end(), rKeys.begin(), rKeys.end());
    }
    std::sort(oAll.begin(), oAll.end());
    // After sorting, any duplicate key would sit next to its twin.
    EXPECT_EQ(oAll.end(), std::adjacent_find(oAll.begin(), oAll.end()));
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), oAll.size());
}
