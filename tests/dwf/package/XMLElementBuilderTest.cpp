// The element builder: one row per build family, the sequence number of defined-object
// instances, and objects whose attribute parse fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/Bookmark.h"
#include "dwf/package/Class.h"
#include "dwf/package/Content.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/DefinedObject.h"
#include "dwf/package/Dependency.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Feature.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/Group.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Object.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/Resource.h"
#include "dwf/package/ResourceRelationship.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/SignatureResource.h"
#include "dwf/package/Source.h"
#include "dwf/package/Units.h"
#include "dwf/package/reader/XMLElementBuilder.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "dwf/presentation/PropertyReference.h"
#include "ostrel/Exception.h"
#include "PackageTestHelpers.h"
#include "PackageTestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::utf8;

TEST(XMLElementBuilder, EveryFamilyBuildsItsClassFromTheAttributes) {
    DWFXMLElementBuilder oBuilder;
    packagetest::MemoryPackageReader oPackage;
    // Name and value pairs end with two null pointers. Every build in this test reads the same
    // list, and each class takes only the keys it knows: "id" for most, "contentIds" for content,
    // "objectId" for relationships, "name" and "value" for properties.
    const char* ppID[] = {"id", "E1", "objectId", "R1", "contentIds", "c", "href", "c.content.xml", "name", "N", "value", "V", nullptr,
                          nullptr};
    // Gathers the references that a class-like build cannot resolve yet. It is shared by every
    // build below, so its size only grows through the test.
    DWFXMLElementBuilder::tUnresolvedList oUnresolved;
    // "classRefs" holds two space-separated ids. The assert after `buildClass` shows each one
    // becomes its own unresolved entry.
    const char* ppRefs[] = {"id", "C1", "classRefs", "B1 B2", "refs", "S1", nullptr, nullptr};

    // Pairs a label, shown by `SCOPED_TRACE`, with a build that reports whether it returned an
    // object.
    struct Row {
        const char* zName;
        std::function<bool()> fBuild;
    };
    // A generic lambda, so one helper serves every return type. It takes the raw pointer into a
    // `unique_ptr` of the pointee type, so each built object is deleted as the row ends and only
    // its non-null state is reported.
    auto owned = [](auto* p) {
        std::unique_ptr<std::remove_pointer_t<decltype(p)>> pOwned(p);
        return pOwned != nullptr;
    };
    const std::vector<Row> oRows = {
        {"resource", [&] { return owned(oBuilder.buildResource(ppID, &oPackage)); }},
        {"font", [&] { return owned(oBuilder.buildFontResource(ppID, &oPackage)); }},
        {"image", [&] { return owned(oBuilder.buildImageResource(ppID, &oPackage)); }},
        {"graphic", [&] { return owned(oBuilder.buildGraphicResource(ppID, &oPackage)); }},
        // Its parse asks the package's manifest for the content; without one the error passes
        // through and the new resource is released.
        {"section content",
         [&] {
             EXPECT_THROW(oBuilder.buildSectionContentResource(ppID, &oPackage), Ostrel::DWFException);
             // The row's own check is the `EXPECT_THROW` above. Returning true keeps the loop's
             // `EXPECT_TRUE` from reporting it a second time.
             return true;
         }},
        {"presentation resource", [&] { return owned(oBuilder.buildContentPresentationResource(ppID, &oPackage)); }},
        {"signature", [&] { return owned(oBuilder.buildSignatureResource(ppID, &oPackage)); }},
        {"bookmark", [&] { return owned(oBuilder.buildBookmark(ppID)); }},
        {"dependency", [&] { return owned(oBuilder.buildDependency(ppID)); }},
        {"interface", [&] { return owned(oBuilder.buildInterface(ppID)); }},
        {"paper", [&] { return owned(oBuilder.buildPaper(ppID)); }},
        {"source", [&] { return owned(oBuilder.buildSource(ppID)); }},
        {"units", [&] { return owned(oBuilder.buildUnits(ppID)); }},
        {"instance", [&] { return owned(oBuilder.buildInstance(ppID)); }},
        {"presentation", [&] { return owned(oBuilder.buildContentPresentation(ppID)); }},
        {"view", [&] { return owned(oBuilder.buildContentPresentationView(ppID)); }},
        {"property reference", [&] { return owned(oBuilder.buildPropertyReference(ppID)); }},
        {"node", [&] { return owned(oBuilder.buildContentPresentationNode(ppID)); }},
        {"reference node", [&] { return owned(oBuilder.buildContentPresentationReferenceNode(ppID)); }},
        {"model view node", [&] { return owned(oBuilder.buildContentPresentationModelViewNode(ppID)); }},
        {"coordinate system", [&] { return owned(oBuilder.buildCoordinateSystem(ppID)); }},
        {"package presentations", [&] { return owned(oBuilder.buildPackageContentPresentations(ppID, &oPackage)); }},
    };
    // The `catch` turns a `DWFException` from one row into a failure naming that row, so the
    // remaining rows still run instead of the exception ending the test.
    for (const Row& rRow : oRows) {
        SCOPED_TRACE(rRow.zName);
        try {
            EXPECT_TRUE(rRow.fBuild());
        } catch (DWFException& e) {
            ADD_FAILURE() << packagetest::utf8(DWFString(e.message()));
        }
    }

    // The property takes its name and value from the "name" and "value" pairs, "N" and "V".
    std::unique_ptr<DWFProperty> pProperty(oBuilder.buildProperty(ppID));
    EXPECT_EQ("N", utf8(pProperty->name()));
    EXPECT_EQ("V", utf8(pProperty->value()));
    // The content id comes from "contentIds" ("c"), not from "id" ("E1"). The content is only
    // built, not loaded.
    std::unique_ptr<DWFContent> pContent(oBuilder.buildContent(ppID, &oPackage));
    EXPECT_EQ("c", utf8(pContent->getID()));
    EXPECT_FALSE(pContent->isLoaded());
    // A null package reader is refused before any content is made.
    EXPECT_THROW(oBuilder.buildContent(ppID, nullptr), DWFInvalidArgumentException);

    // "B1 B2" leaves two entries in the unresolved list. No content has been attached to the
    // class, so `getContent` is null.
    std::unique_ptr<DWFClass> pClass(oBuilder.buildClass(ppRefs, oUnresolved));
    EXPECT_EQ("C1", utf8(pClass->id()));
    EXPECT_EQ(nullptr, pClass->getContent());
    ASSERT_EQ(2u, oUnresolved.size());
    // Each result is held by a temporary and deleted at once. Only the entries these builds add to
    // the unresolved list are checked, two lines below.
    std::unique_ptr<DWFFeature>(oBuilder.buildFeature(ppRefs, oUnresolved));
    std::unique_ptr<DWFEntity>(oBuilder.buildEntity(ppRefs, oUnresolved));
    std::unique_ptr<DWFObject>(oBuilder.buildObject(ppRefs, oUnresolved));
    std::unique_ptr<DWFGroup>(oBuilder.buildGroup(ppRefs, oUnresolved));
    std::unique_ptr<DWFPropertySet> pSet(oBuilder.buildPropertySet(ppRefs, oUnresolved));
    EXPECT_EQ("C1", utf8(pSet->id()));
    // Greater than two shows that the later builds added entries too, without fixing how many.
    EXPECT_GT(oUnresolved.size(), 2u);

    std::unique_ptr<DWFDefinedObject> pObject(oBuilder.buildDefinedObject(ppID));
    EXPECT_EQ("E1", utf8(pObject->id()));
    // The sequence number is stored as passed (7). The id still comes from the attribute list.
    std::unique_ptr<DWFDefinedObjectInstance> pInstance(oBuilder.buildDefinedObjectInstance(ppID, 7));
    EXPECT_EQ(7u, pInstance->getSequence());
    EXPECT_EQ("E1", utf8(pInstance->id()));

    // The reader plays no part in a relationship.
    std::unique_ptr<DWFResourceRelationship> pWith(oBuilder.buildResourceRelationship(ppID, &oPackage));
    // With or without a reader, the same "objectId" value R1 becomes the resource id.
    std::unique_ptr<DWFResourceRelationship> pWithout(oBuilder.buildResourceRelationship(ppID, nullptr));
    EXPECT_TRUE(pWith->resourceID() == pWithout->resourceID());
    EXPECT_EQ("R1", utf8(pWithout->resourceID()));
}

// Each build is handed a null attribute list and must throw the invalid-argument exception rather
// than return an object.
TEST(XMLElementBuilder, AnObjectWhoseParseFailsIsReleasedAndTheErrorPasses) {
    DWFXMLElementBuilder oBuilder;
    // Under LeakSanitizer a kept object would be reported.
    EXPECT_THROW(oBuilder.buildDefinedObject(nullptr), DWFInvalidArgumentException);
    EXPECT_THROW(oBuilder.buildDefinedObjectInstance(nullptr, 1), DWFInvalidArgumentException);
    EXPECT_THROW(oBuilder.buildResourceRelationship(nullptr, nullptr), DWFInvalidArgumentException);
    DWFXMLElementBuilder::tUnresolvedList oUnresolved;
    EXPECT_THROW(oBuilder.buildPropertySet(nullptr, oUnresolved), DWFInvalidArgumentException);
}

// A subclass overrides one build, and the call goes through a base reference, so the override is
// reached virtually.
TEST(XMLElementBuilder, ADerivedBuilderMakesDerivedClasses) {
    struct Marked : DWFProperty {};
    struct Builder : DWFXMLElementBuilder {
        DWFProperty* buildProperty(const char** ppAttributeList) override {
            // `_build` is handed the new `Marked` object, and its result is what the caller gets.
            // The `dynamic_cast` below confirms it is still a `Marked`.
            return _build(static_cast<DWFProperty*>(new Marked), ppAttributeList);
        }
    };
    Builder oBuilder;
    DWFXMLElementBuilder& rBase = oBuilder;
    // Only a "name" pair is given; that is enough for the property build to succeed.
    const char* ppList[] = {"name", "n", nullptr, nullptr};
    std::unique_ptr<DWFProperty> pProperty(rBase.buildProperty(ppList));
    EXPECT_NE(nullptr, dynamic_cast<Marked*>(pProperty.get()));
}
