// What a section read from a package reads on demand: its part of a content (through the
// package's manifest and content manager), its object definitions and its content
// presentations, all from the members of a package written by the package writer and held
// by an in-memory package reader; and the section's rules for the resources of its descriptor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ReadBackPackage.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/DefinedObject.h"
#include "dwf/package/Entity.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/package/ObjectDefinition.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "ostrel/Exception.h"
#include "ostrel/File.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// S wraps a C string as a DWFString so the calls below stay short; text turns a DWFString back
// into UTF-8 through packagetest::utf8 so it can be compared with std::string values.
DWFString S(const char* z) { return DWFString(z); }
std::string text(const DWFString& z) { return packagetest::utf8(z); }

// Returns the first resource of the section with the given role, or null when the search gives no
// iterator or an empty one. The iterator is deleted on return; the resource itself is still held
// by the section, so the pointer stays usable.
DWFResource* firstOfRole(DWFSection& rSection, const char* zRole) {
    std::unique_ptr<DWFSection::ResourceIterator> pFound(rSection.findResourcesByRole(S(zRole)));
    return pFound && pFound->valid() ? pFound->get() : nullptr;
}

// Takes ownership of the iterator and deletes it on return, counting the items it yields. A null
// iterator counts as zero, so a search that finds nothing gives 0 rather than crashing.
int count(Ostrel::DWFIterator<DWFInstance*>* pIterator) {
    std::unique_ptr<Ostrel::DWFIterator<DWFInstance*> > pOwned(pIterator);
    int n = 0;
    for (; pOwned && pOwned->valid(); pOwned->next()) ++n;
    return n;
}

// A model package as the import road writes it: two objects with one instance each in the
// section's part of the content, and a navigation presentation.
struct ModelPackage : ::testing::Test {
    // Holds the written file on disk; oPackage then reads it back through its in-memory reader.
    testsupport::TempDir oDir;
    packagetest::ReadBackPackage oPackage;
    // Id of the writer's content, taken before writing so the tests can find the same content in
    // the manifest that is read back.
    DWFString zContentID;

    void SetUp() override {
        const std::string zPath = oDir.file("model.dwf");
        {
            // The writer lives only inside this block, so it is gone before load reads the file.
            DWF6PackageWriter oWriter(Ostrel::DWFFile(zPath.c_str()));
            DWFContent* pContent = oWriter.getContentManager()->getContent();
            zContentID = pContent->getID();
            // One entity carries both objects; only their labels tell them apart.
            DWFEntity* pEntity = pContent->addEntity(nullptr);
            DWFObject* pGear = pContent->addObject(pEntity, nullptr);
            pGear->setLabel(S("Gear"));
            DWFObject* pShaft = pContent->addObject(pEntity, nullptr);
            pShaft->setLabel(S("Shaft"));
            DWFEModelSection* pSection = new DWFEModelSection(S("Space"), S(""), 1.0, DWFSource());
            DWFGraphicResource* pGraphic =
                new DWFGraphicResource(S("Gear"), S("3d streaming graphics"), S("application/x-w3d"));
            // A three-byte stream gives the graphic resource bytes to write into the package.
            pGraphic->setInputStream(new Ostrel::DWFBufferInputStream("W3D", 3, false), 3);
            pSection->addResource(pGraphic, true);
            // The part's objectID is the key under which the content stores the instances added
            // next.
            DWFSectionContentResource* pPart = new DWFSectionContentResource(pContent);
            // Node ids 1 and 2: these two instances are what the tests later count for the part.
            pContent->addInstance(pPart->objectID(), pGear, 1, DWFInstance::eVisible, -1);
            pContent->addInstance(pPart->objectID(), pShaft, 2, DWFInstance::eVisible, -1);
            pSection->addResource(pPart, true, false, false, pGraphic);
            DWFContentPresentationResource* pPresentations =
                new DWFContentPresentationResource(S("content presentation"));
            DWFContentPresentation* pPresentation = new DWFContentPresentation(S("Navigation"));
            pPresentation->addView(new DWFContentPresentationView(S("Front")));
            pPresentations->addPresentation(pPresentation, true);
            pSection->addResource(pPresentations, true);
            oWriter.addSection(pSection);
            oWriter.write(S(""), S(""), S(""), S(""), S(""), 9);
        }
        // From here on, every test reads the package only through oPackage, never through the
        // writer's objects.
        oPackage.load(zPath);
    }

    // Finds the eModel section in the read-back manifest and reads its descriptor, so that its
    // content definition, graphics and presentations exist before tests search them by role.
    // EXPECT_TRUE records a failure but still lets the function return null, and the caller's
    // ASSERT then stops the test.
    DWFEModelSection* model() {
        std::unique_ptr<DWFManifest::SectionIterator> pSections(
            oPackage.getManifest()->findSectionsByType(S(DWFEModelSection::kType)));
        EXPECT_TRUE(pSections->valid());
        auto* pSection = pSections->valid() ? dynamic_cast<DWFEModelSection*>(pSections->get()) : nullptr;
        if (pSection != nullptr) {
            pSection->readDescriptor();
        }
        return pSection;
    }
};

TEST_F(ModelPackage, ContentDefinitionReadsTheSectionsPartIntoTheManifestsContent) {
    DWFEModelSection* pSection = model();
    ASSERT_NE(nullptr, pSection);
    DWFResource* pPart = firstOfRole(*pSection, "content definition");
    ASSERT_NE(nullptr, pPart);
    DWFContent* pContent = oPackage.getManifest()->getContentManager()->getContent(zContentID);
    ASSERT_NE(nullptr, pContent);
    // The manager knows the content from the manifest, but nothing has read its instances yet.
    EXPECT_FALSE(pContent->isLoaded());
    // Without loading, a content not loaded gives nothing.
    EXPECT_EQ(nullptr, pSection->getContentDefinition(pPart, nullptr, false));
    // With the default arguments the part is read and the manager's own content object comes back,
    // now marked loaded.
    EXPECT_EQ(pContent, pSection->getContentDefinition(pPart));
    EXPECT_TRUE(pContent->isLoaded());
    // Both written instances are back, still keyed by the part's object id.
    EXPECT_EQ(2, count(pContent->findInstancesByResourceID(pPart->objectID())));
    // The part is read once.
    EXPECT_EQ(pContent, pSection->getContentDefinition(pPart));
    // A second request does not add the instances again: still two, not four.
    EXPECT_EQ(2, count(pContent->findInstancesByResourceID(pPart->objectID())));
    DWFSection::tContentMap oContents;
    // One entry, keyed by the part's object id, because the section has just one
    // content-definition resource.
    pSection->getContentDefinitions(oContents);
    ASSERT_EQ(1u, oContents.size());
    EXPECT_EQ(pContent, oContents[pPart->objectID()]);
    // The iterator form yields the same content; the iterator is owned and deleted here.
    std::unique_ptr<DWFSection::ContentIterator> pContents(pSection->getContentDefinitions());
    ASSERT_TRUE(pContents && pContents->valid());
    EXPECT_EQ(pContent, pContents->get());
    // Another resource is no content definition.
    EXPECT_EQ(nullptr, pSection->getContentDefinition(firstOfRole(*pSection, "3d streaming graphics")));
}

TEST_F(ModelPackage, ContentDefinitionFilterSeesEveryInstanceAndTheReaderLearnsTheResource) {
    DWFEModelSection* pSection = model();
    ASSERT_NE(nullptr, pSection);
    DWFResource* pPart = firstOfRole(*pSection, "content definition");
    ASSERT_NE(nullptr, pPart);
    // Counter records, for each instance, which resource the reader says it is reading, then
    // deletes the instance and returns null so the content keeps none of them.
    struct Counter : DWFContentResourceReader {
        std::vector<std::string> oResources;
        DWFInstance* provideInstance(DWFInstance* pInstance, DWFString&, DWFString&) override {
            oResources.push_back(text(getResourceObjectID()));
            delete pInstance;
            return nullptr;
        }
    };
    Counter oReader;
    pSection->readContentDefinition(oReader);
    // Both instances came from the part, and the reader named the part for each of them.
    EXPECT_EQ((std::vector<std::string>(2, text(pPart->objectID()))), oReader.oResources);
    // Once reading ends, the reader no longer names a resource.
    EXPECT_TRUE(oReader.getResourceObjectID().empty());

    // Watcher counts instances and passes each one through unchanged, so the content still
    // receives them.
    struct Watcher : DWFContentResourceReader {
        int nSeen = 0;
        DWFInstance* provideInstance(DWFInstance* pInstance, DWFString&, DWFString&) override {
            ++nSeen;
            return pInstance;
        }
    } oFilter;
    // Loading through a filter still returns the content, and the filter sees both instances of
    // the part.
    DWFContent* pContent = pSection->getContentDefinition(pPart, &oFilter);
    ASSERT_NE(nullptr, pContent);
    EXPECT_EQ(2, oFilter.nSeen);
    // The filter is not left installed on the content after loading; the cast reaches the reader
    // base of DWFContent.
    EXPECT_EQ(nullptr, static_cast<DWFContentResourceReader*>(pContent)->getFilter());
}

TEST_F(ModelPackage, ContentPresentationsAreLoadedOnceIntoTheirResources) {
    DWFEModelSection* pSection = model();
    ASSERT_NE(nullptr, pSection);
    auto* pPresentations =
        dynamic_cast<DWFContentPresentationResource*>(firstOfRole(*pSection, "content presentation"));
    ASSERT_NE(nullptr, pPresentations);
    // Reading the descriptor alone leaves the presentation resource empty.
    EXPECT_EQ(0u, pPresentations->presentationCount());
    pSection->loadContentPresentations();
    EXPECT_EQ(1u, pPresentations->presentationCount());
    // A second load does not duplicate the presentation: the count stays at one.
    pSection->loadContentPresentations();
    EXPECT_EQ(1u, pPresentations->presentationCount());
    // Asking for presentations from a graphics resource is refused with an invalid-argument
    // exception rather than a parse error.
    EXPECT_THROW(pSection->readContentPresentations(static_cast<DWFContentPresentationReader*>(nullptr),
                                                    firstOfRole(*pSection, "3d streaming graphics")),
                 Ostrel::DWFInvalidArgumentException);
}

// The manifest names content C1 and section S, but the package has no member for C1's document.
// Three resources then fail in different ways: one has no content id, one has an unknown id, and
// one names C1 but has no bytes.
TEST(SectionReading, ContentDefinitionFailuresName) {
    packagetest::ReadBackPackage oPackage;
    oPackage.members["manifest.xml"] =
        "<dwf:Manifest><dwf:Contents><dwf:Content href=\"C1.content.xml\" contentId=\"C1\"/></dwf:Contents>"
        "<dwf:Sections><dwf:Section type=\"com.velmora.dwf.eModel\" name=\"S\"/></dwf:Sections></dwf:Manifest>";
    DWFSection* pSection = oPackage.getManifest()->findSectionByName(S("S"));
    ASSERT_NE(nullptr, pSection);
    DWFResource* pNoContent = new DWFResource(S(""), S("content definition"), S("text/xml"));
    // This one has bytes but no content id at all.
    pNoContent->setInputStream(new Ostrel::DWFBufferInputStream("<x/>", 4, false), 4);
    pSection->addResource(pNoContent, true);
    DWFResource* pUnknown = new DWFResource(S(""), S("content definition"), S("text/xml"));
    // This content id is not listed in the manifest.
    pUnknown->addContentID(S("nowhere"));
    pSection->addResource(pUnknown, true);
    DWFResource* pNoBytes = new DWFResource(S(""), S("content definition"), S("text/xml"));
    // C1 is known, but this resource has no input stream.
    pNoBytes->addContentID(S("C1"));
    pSection->addResource(pNoBytes, true);
    struct Row {
        DWFResource* pResource;
        const char16_t* zMessage;
    } aRows[] = {{pNoContent, u"Could not determine the content ID associated with resource."},
                 {pUnknown, u"No content found for the content resource."}};
    // Each row must throw DWFUnexpectedException with exactly its message; the false argument asks
    // not to load.
    for (const Row& rRow : aRows) {
        try {
            pSection->getContentDefinition(rRow.pResource, nullptr, false);
            ADD_FAILURE() << "no exception";
        } catch (const Ostrel::DWFUnexpectedException& e) {
            EXPECT_EQ(std::u16string(rRow.zMessage), std::u16string(e.message()));
        }
    }
    DWFContentResourceReader oReader;
    // Reading a resource with no bytes fails with an IO exception, and even then the reader's
    // resource id is left empty.
    EXPECT_THROW(pSection->readContentDefinition(oReader, pNoBytes), Ostrel::DWFIOException);
    EXPECT_TRUE(oReader.getResourceObjectID().empty());
}

TEST(SectionReading, SectionContentResourceNeedsTheManifestsContent) {
    // Name/value pairs ending in a null pointer, the form parseAttributeList reads.
    const char* aAttributes[] = {"role", "content definition", "href", "s\\c.xml", "contentIds", "C1", nullptr};
    // A package whose manifest is null, so the resource cannot reach a content manager.
    struct NoManifest : packagetest::MemoryPackageReader {
        DWFManifest* getManifest(DWFManifestReader* = nullptr) override { return nullptr; }
    } oNoManifest;
    packagetest::ReadBackPackage oEmpty;
    oEmpty.members["manifest.xml"] = "<dwf:Manifest/>";
    packagetest::ReadBackPackage oWithContent;
    oWithContent.members["manifest.xml"] =
        "<dwf:Manifest><dwf:Contents><dwf:Content href=\"C1.content.xml\" contentId=\"C1\"/></dwf:Contents>"
        "</dwf:Manifest>";
    struct Row {
        DWFPackageReader* pPackage;
        const char16_t* zMessage;
    } aRows[] = {{&oNoManifest, u"The manifest did not return a valid content manager."},
                 {&oEmpty, u"A content with the given ID was not found in the content manager"},
                 {&oWithContent, nullptr}};
    for (const Row& rRow : aRows) {
        // Each resource is built on its row's package, and parsing the attributes looks up C1
        // through that package's manifest.
        DWFSectionContentResource oResource(rRow.pPackage);
        if (rRow.zMessage == nullptr) {
            oResource.parseAttributeList(aAttributes);
            // On success the resource holds the manager's own C1 object.
            EXPECT_EQ(oWithContent.getManifest()->getContentManager()->getContent(S("C1")), oResource.content());
            continue;
        }
        try {
            oResource.parseAttributeList(aAttributes);
            ADD_FAILURE() << "no exception";
        } catch (const Ostrel::DWFUnexpectedException& e) {
            EXPECT_EQ(std::u16string(rRow.zMessage), std::u16string(e.message()));
        }
    }
    // Without a contentIds attribute, parsing throws even though the manifest holds C1.
    const char* aNoIDs[] = {"role", "content definition", nullptr};
    DWFSectionContentResource oResource(&oWithContent);
    EXPECT_THROW(oResource.parseAttributeList(aNoIDs), Ostrel::DWFUnexpectedException);
}

// One object o with a property, and one instance i that refers to o.
const char kObjectDefinition[] =
    "<eModel:SpaceObjectDefinition version=\"1.0\"><Objects><Object id=\"o\"><Properties>"
    "<Property name=\"m\" value=\"x\"/></Properties></Object></Objects>"
    "<Instances><Instance id=\"i\" object=\"o\" nodes=\"1\"/></Instances></eModel:SpaceObjectDefinition>";

TEST(SectionReading, ObjectDefinitionsFromThePackagesMembers) {
    packagetest::ReadBackPackage oPackage;
    oPackage.members["d\\od.xml"] = kObjectDefinition;
    // A truncated document that can never parse.
    oPackage.members["d\\bad.xml"] = "<eModel:SpaceObjectDefinition><Objects><Object id=\"p\">";
    // The data section reads its members through oPackage.
    DWFDataSection oSection(S("d"), S(""), &oPackage);
    std::string zDescriptor =
        "<Data:Section><Data:Resources><Data:Resource role=\"object definition\" mime=\"text/xml\" "
        "href=\"d\\od.xml\"/></Data:Resources></Data:Section>";
    Ostrel::DWFBufferInputStream oInput(zDescriptor.data(), zDescriptor.size(), false);
    // Parsing an in-memory descriptor gives the section one object-definition resource that points
    // at d\od.xml.
    oSection._parseDescriptor(oSection, oInput);
    // With no arguments, every object-definition resource is read into a new definition owned by
    // the caller.
    std::unique_ptr<DWFObjectDefinition> pDefinition(oSection.getObjectDefinition());
    ASSERT_TRUE(pDefinition);
    EXPECT_NE(nullptr, pDefinition->findObject(S("o")));
    EXPECT_NE(nullptr, pDefinition->findInstance(S("i")));

    // Watcher counts each defined object and keeps it.
    struct Watcher : DWFObjectDefinitionReader {
        int nObjects = 0;
        DWFDefinedObject* provideDefinedObject(DWFDefinedObject* p) override {
            ++nObjects;
            return p;
        }
    } oFilter;
    // Reading just the named resource through the filter shows the single object o to the filter
    // once.
    std::unique_ptr<DWFObjectDefinition> pFiltered(
        oSection.getObjectDefinition(&oFilter, firstOfRole(oSection, "object definition")));
    EXPECT_EQ(1, oFilter.nObjects);

    // A document that fails takes the new definition with it.
    DWFResource* pBad = new DWFResource(&oPackage);
    const char* aBad[] = {"role", "object definition", "href", "d\\bad.xml", nullptr};
    pBad->parseAttributeList(aBad);
    oSection.addResource(pBad, true);
    // Reading the bad resource alone throws.
    EXPECT_THROW(oSection.getObjectDefinition(nullptr, pBad), Ostrel::DWFException);
    // Reading all of them includes the bad resource, so it throws as well.
    EXPECT_THROW(oSection.getObjectDefinition(), Ostrel::DWFException);
}

// The table of contents lists the descriptor and a graphic. The descriptor lists the graphic again
// with a title, and also lists itself under the title Impostor.
TEST(SectionReading, DescriptorResourcesReplaceTheTableOfContentsEntries) {
    packagetest::ReadBackPackage oPackage;
    oPackage.members["manifest.xml"] =
        "<dwf:Manifest><dwf:Sections><dwf:Section type=\"com.velmora.dwf.ePlot\" name=\"P\"><dwf:Toc>"
        "<dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"P\\descriptor.xml\"/>"
        "<dwf:Resource role=\"2d streaming graphics\" mime=\"application/x-w2d\" href=\"P\\g.w2d\"/>"
        "</dwf:Toc></dwf:Section></dwf:Sections></dwf:Manifest>";
    // The descriptor also lists itself: the resource being read stays.
    oPackage.members["P\\descriptor.xml"] =
        "<ePlot:Page name=\"Sheet\"><ePlot:Resources><ePlot:GraphicResource role=\"2d streaming graphics\" "
        "mime=\"application/x-w2d\" href=\"P\\g.w2d\" title=\"From the descriptor\"/>"
        "<ePlot:Resource role=\"descriptor\" href=\"P\\descriptor.xml\" title=\"Impostor\"/>"
        "</ePlot:Resources></ePlot:Page>";
    DWFSection* pSection = oPackage.getManifest()->findSectionByName(S("P"));
    ASSERT_NE(nullptr, pSection);
    // readDescriptor returns the descriptor resource it read.
    DWFResource* pDescriptor = pSection->readDescriptor();
    ASSERT_NE(nullptr, pDescriptor);
    EXPECT_EQ(pDescriptor, pSection->findResourceByHREF(S("P\\descriptor.xml")));
    // An empty title shows that the entry from the table of contents was kept and the Impostor
    // entry was not taken.
    EXPECT_EQ("", text(pDescriptor->title()));
    // Two resources: the graphic was replaced, not added a second time.
    EXPECT_EQ(2u, pSection->resourceCount());
    auto* pGraphic = dynamic_cast<DWFGraphicResource*>(pSection->findResourceByHREF(S("P\\g.w2d")));
    ASSERT_NE(nullptr, pGraphic);
    // The graphic now carries the title from the descriptor's GraphicResource entry.
    EXPECT_EQ("From the descriptor", text(pGraphic->title()));
    // Read again: still one of each.
    pSection->readDescriptor();
    // Reading the descriptor again leaves the count unchanged.
    EXPECT_EQ(2u, pSection->resourceCount());
}

}  // namespace
