// Defined objects, instances, their containers and the object definition document.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "dwf/package/ObjectDefinitionResource.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/utility/AttributeList.h"
#include "PackageTestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::Attributes;
using packagetest::Serialize;
using packagetest::utf8;

namespace {

// Takes ownership of the iterator, so it is deleted on return, and collects each string as UTF-8
// in iteration order; an iterator over "a" then "b" yields {"a", "b"}.
std::vector<std::string> Words(DWFIterator<DWFString>* pIterator) {
    std::unique_ptr<DWFIterator<DWFString>> pOwn(pIterator);
    std::vector<std::string> oWords;
    for (; pOwn->valid(); pOwn->next()) {
        oWords.push_back(utf8(pOwn->get()));
    }
    return oWords;
}

}  // namespace

TEST(DefinedObject, ChildrenAreWrittenInKeyOrderEachFollowedByABlank) {
    DWFDefinedObject oParent(DWFString("p"));
    DWFDefinedObject oFirst(DWFString("a1")), oSecond(DWFString("b2"));
    // Children are added out of key order (b2 under key 2 before a1 under key 1), and a null child
    // follows; the expected attribute "a1 b2 " shows they are written sorted by key, each id
    // followed by a space, and the null child adds no word.
    oParent.addChild(&oSecond, 2);
    oParent.addChild(&oFirst, 1);
    oParent.addChild(nullptr, 0);
    oParent.addProperty(DWFString("Mass"), DWFString("3 kg"), DWFString("Physical"));
    // Flags 0 give the bare element, so the Object start tag must sit at offset 0, with the
    // property written inside it.
    const std::string zXML = Serialize(oParent, 0);
    EXPECT_EQ(0u, zXML.find("<Object id=\"p\" children=\"a1 b2 \">")) << zXML;
    EXPECT_NE(std::string::npos, zXML.find("name=\"Mass\"")) << zXML;
}

// A child that has no id gets one generated when its parent is written, and writing again must not
// replace it.
TEST(DefinedObject, ChildrenWithoutIdsGetFreshOnesTheyKeep) {
    DWFDefinedObject oParent(DWFString("p"));
    DWFDefinedObject oChild;
    oParent.addChild(&oChild, 1);
    const std::string zFirst = Serialize(oParent, 0);
    // The generated id is expected to be 22 characters long; it exists only once the first write
    // has run.
    ASSERT_EQ(22u, oChild.id().chars());
    EXPECT_NE(std::string::npos, zFirst.find("children=\"" + utf8(oChild.id()) + " \""));
    const DWFString zKept = oChild.id();
    // The second write's text is not used; only the child's id is compared afterwards.
    Serialize(oParent, 0);
    EXPECT_TRUE(zKept == oChild.id());
}

TEST(DefinedObject, InstancesAreIndexedByNode) {
    DWFDefinedObject oObject(DWFString("o"));
    // Both instances are for the same node and stay owned by the test; the index keeps the later
    // one, so getInstance returns pAgain, not pFirst.
    std::unique_ptr<DWFDefinedObjectInstance> pFirst(oObject.instance(DWFString("n1")));
    std::unique_ptr<DWFDefinedObjectInstance> pAgain(oObject.instance(DWFString("n1")));
    EXPECT_EQ(pAgain.get(), oObject.getInstance(DWFString("n1")));
    EXPECT_EQ(&oObject, pAgain->getObject());
    EXPECT_TRUE(pAgain->getNode() == DWFString("n1"));
    // Removing drops the index entry only; both instances are still deleted by their unique_ptrs.
    oObject.removeInstance(DWFString("n1"));
    EXPECT_EQ(nullptr, oObject.getInstance(DWFString("n1")));
    // An empty node is rejected both when making and when looking up an instance.
    EXPECT_THROW(oObject.instance(DWFString()), DWFInvalidArgumentException);
    EXPECT_THROW(oObject.getInstance(DWFString()), DWFInvalidArgumentException);
}

TEST(DefinedObject, AttributesAreReadAfterOneKnownPrefix) {
    DWFDefinedObject oObject;
    // A null attribute list throws instead of being treated as empty.
    EXPECT_THROW(oObject.parseAttributeList(nullptr), DWFInvalidArgumentException);
    // Both "eModel:id" and the plain "id" are given; the expected id "first" shows the prefix is
    // stripped and the first occurrence wins. The "children" attribute is expected to leave the
    // object's children empty.
    Attributes oList{"eModel:id", "first", "id", "second", "children", "x y"};
    oObject.parseAttributeList(oList);
    EXPECT_EQ("first", utf8(oObject.id()));
    EXPECT_TRUE(oObject.children().empty());

    // The sequence passed to the constructor survives parsing; 7 is read back unchanged.
    DWFDefinedObjectInstance oInstance(7);
    // "dwf:object" is read as object, and of the two "children" attributes only the first counts,
    // split on spaces with empty words dropped: "a  b " gives {"a", "b"}, and "c" is ignored.
    Attributes oInstanceList{"dwf:object", "o1", "nodes", "42", "children", "a  b ", "children", "c"};
    oInstance.parseAttributeList(oInstanceList);
    EXPECT_EQ(7ul, oInstance.getSequence());
    EXPECT_EQ("o1", utf8(oInstance.getObjectID()));
    EXPECT_EQ("42", utf8(oInstance.getNode()));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Words(oInstance.getChildReferences()));
}

// Each instance read without an id must get a non-empty, all-digit id, and all 1000 of them must
// differ.
TEST(DefinedObject, InstancesReadWithoutIdGetDistinctNumbers) {
    std::vector<std::unique_ptr<DWFDefinedObjectInstance>> oInstances;
    std::set<std::string> oIds;
    for (int i = 0; i < 1000; ++i) {
        oInstances.emplace_back(new DWFDefinedObjectInstance(i));
        Attributes oList{"nodes", "1"};
        oInstances.back()->parseAttributeList(oList);
        const std::string zId = utf8(oInstances.back()->id());
        ASSERT_FALSE(zId.empty());
        ASSERT_EQ(std::string::npos, zId.find_first_not_of("0123456789")) << zId;
        oIds.insert(zId);
    }
    EXPECT_EQ(1000u, oIds.size());
}

TEST(DefinedObject, InstanceWritesItsObjectsIdAndChildren) {
    DWFDefinedObject oObject(DWFString("obj"));
    // The instance refers to oObject, so its object attribute is written as "obj"; the child gets
    // an explicit id so the children attribute is predictable.
    DWFDefinedObjectInstance oInstance(&oObject, DWFString("12"));
    DWFDefinedObjectInstance oChild(&oObject, DWFString("13"));
    oChild.setId(DWFString("c1"));
    oInstance.addChild(&oChild, 3);
    const std::string zXML = Serialize(oInstance, 0);
    // The instance itself had no id, so writing it generated a 22-character one, which the
    // expected text embeds.
    ASSERT_EQ(22u, oInstance.id().chars());
    EXPECT_EQ("<Instance id=\"" + utf8(oInstance.id()) + "\" object=\"obj\" nodes=\"12\" children=\"c1 \"/>", zXML);

    // Resolved children are held apart from the keyed children added above.
    oInstance.addResolvedChild(&oChild);
    std::unique_ptr<DWFSTDMap<DWFDefinedObjectInstance>::Iterator> pResolved(oInstance.getResolvedChildren());
    ASSERT_TRUE(pResolved->valid());
    EXPECT_EQ(&oChild, pResolved->get());
    // After the single resolved child, next() returns false, and get() at the end throws instead
    // of returning null.
    EXPECT_FALSE(pResolved->next());
    EXPECT_THROW(pResolved->get(), DWFDoesNotExistException);
}

TEST(DefinedObjectContainer, OwnsIndexesAndGivesBack) {
    DWFObjectDefinitionResource oResource(DWFString("SpaceObjectDefinition"), DWFString("object definition"));
    // The resource is both an object container and an instance container, so the isEmpty call must
    // name its base.
    EXPECT_TRUE(oResource.DWFDefinedObjectContainer::isEmpty());
    DWFDefinedObject* pA = new DWFDefinedObject(DWFString("a"));
    DWFDefinedObject* pB = new DWFDefinedObject(DWFString("b"));
    oResource.addObject(pA, 5);
    oResource.addObject(pB, 1);
    // A null object is accepted without a throw.
    oResource.addObject(nullptr, 0);
    EXPECT_EQ(pA, oResource.findObject(DWFString("a")));
    // Removing hands ownership back to the caller, which is why pB is deleted just below;
    // findObject no longer sees it.
    oResource.removeObject(pB);
    EXPECT_EQ(nullptr, oResource.findObject(DWFString("b")));
    delete pB;  // given back to the caller
    DWFDefinedObjectInstance* pInstance = pA->instance(DWFString("9"));
    oResource.addInstance(pInstance, 1);
    EXPECT_FALSE(oResource.DWFDefinedObjectInstanceContainer::isEmpty());
    // The resource deletes a and its instance (LeakSanitizer checks nothing else is left).
}

TEST(ObjectDefinitionResource, DocumentIsCleanAndComplete) {
    DWFObjectDefinitionResource oResource(DWFString("SpaceObjectDefinition"), DWFString("object definition"));
    oResource.addNamespace(DWFString("acme"), DWFString("urn:acme:1"));
    // Re-adding a known prefix with a different URI throws rather than overwriting the first.
    EXPECT_THROW(oResource.addNamespace(DWFString("acme"), DWFString("urn:other")), DWFUnexpectedException);

    DWFDefinedObject* pPart = new DWFDefinedObject(DWFString("part"));
    DWFDefinedObject* pBolt = new DWFDefinedObject(DWFString("bolt"));
    pPart->addChild(pBolt, 1);
    // The value mixes non-ASCII text with '<' and '&', which expectWellFormed below shows are
    // escaped in the document.
    pPart->addProperty(DWFString("Name"), DWFString("Wälzlager <A&B>"), DWFString("General"));
    oResource.addObject(pBolt, 2);
    oResource.addObject(pPart, 1);
    DWFDefinedObjectInstance* pWhole = pPart->instance(DWFString("100"));
    DWFDefinedObjectInstance* pBoltAt = pBolt->instance(DWFString("101"));
    // An explicit id makes the whole instance's children attribute "i-bolt ", which is checked at
    // the end.
    pBoltAt->setId(DWFString("i-bolt"));
    pWhole->addChild(pBoltAt, 1);
    oResource.addInstance(pWhole, 1);
    oResource.addInstance(pBoltAt, 2);

    // The property visitor moves a container's own sets into the shared sets.
    DWFPropertySet* pShared = new DWFPropertySet(DWFString("Material"));
    pShared->setId(DWFString("shared1"));
    pShared->addProperty(DWFString("Steel"), DWFString("S235"));
    pWhole->addPropertyContainer(pShared);
    DWFDefinedObjectPropertyVisitor oVisitor;
    // Visiting before a resource is set throws a null pointer exception.
    EXPECT_THROW(oVisitor.visitPropertyContainer(*pWhole), DWFNullPointerException);
    oVisitor.setObjectDefinitionResource(&oResource);
    // After the visit, the instance refers to the shared set by id instead of holding it, shown
    // below by a refs value of "shared1 ".
    oVisitor.visitPropertyContainer(*pWhole);

    std::unique_ptr<DWFInputStream> pFirst(oResource.getInputStream());
    // The second stream is read to the end before the first, so each stream must hold its own
    // bytes.
    const std::string zDocument = packagetest::ReadAll(oResource.getInputStream());
    EXPECT_EQ(zDocument, packagetest::ReadAll(pFirst.release()));  // each stream keeps its own bytes
    EXPECT_EQ(0u, zDocument.find("<SpaceObjectDefinition xmlns:acme=\"urn:acme:1\">")) << zDocument;
    packagetest::expectWellFormed(zDocument);

    // Order of the document: shared sets, then Objects (key order), then Instances.
    std::vector<std::string> oTags;
    std::vector<std::string> oInstanceRefs;
    // Every start tag is recorded in document order; only Properties elements that carry refs
    // contribute to oInstanceRefs.
    packagetest::StartTags::parse(zDocument, [&](const std::string& zTag, const char** ppAttributes) {
        oTags.push_back(zTag);
        DWFAttributeList oList(ppAttributes, DWFAttributeList::ePackagePrefixes);
        if (zTag == "Properties" && oList.find("refs") != nullptr) {
            oInstanceRefs.push_back(oList.find("refs"));
        }
    });
    // Object bolt was added before part, yet part (key 1) comes first; only part's Object and the
    // whole Instance have Properties, and the shared set sits at the root before Objects.
    const std::vector<std::string> oExpected{"SpaceObjectDefinition", "Properties", "Property", "Objects",
                                             "Object",   "Properties", "Property", "Object",
                                             "Instances", "Instance", "Properties", "Instance"};
    EXPECT_EQ(oExpected, oTags);
    EXPECT_EQ((std::vector<std::string>{"shared1 "}), oInstanceRefs);
    EXPECT_NE(std::string::npos, zDocument.find("<Object id=\"part\" children=\"bolt \">")) << zDocument;
    EXPECT_NE(std::string::npos, zDocument.find("object=\"part\" nodes=\"100\" children=\"i-bolt \"")) << zDocument;
}

TEST(ObjectDefinitionResource, SharedSetsAreKeptWithoutObjectsAndOtherFlagsGiveTheEntry) {
    DWFObjectDefinitionResource oResource(DWFString("SpaceObjectDefinition"), DWFString("object definition"));
    DWFPropertySet* pShared = new DWFPropertySet(DWFString("Set"));
    pShared->setId(DWFString("s1"));
    pShared->addProperty(DWFString("a"), DWFString("b"));
    oResource.getPropertyContainer().addPropertyContainer(pShared);
    const std::string zDocument = packagetest::ReadAll(oResource.getInputStream());
    EXPECT_NE(std::string::npos, zDocument.find("id=\"s1\"")) << zDocument;
    // With only a shared set the document holds no Objects element at all.
    EXPECT_EQ(std::string::npos, zDocument.find("Objects")) << zDocument;

    oResource.setPackageIdentity(DWFString("sec"), DWFString("id1"));
    // With eManifest the resource writes its manifest entry, which names the MIME type but not the
    // document's root element.
    const std::string zEntry = Serialize(oResource, DWFXMLSerializable::eManifest);
    EXPECT_EQ(std::string::npos, zEntry.find("SpaceObjectDefinition")) << zEntry;
    EXPECT_NE(std::string::npos, zEntry.find("text/xml")) << zEntry;
}
