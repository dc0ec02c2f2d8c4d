// A package written by the DWF 6 package writer, read back: its manifest and every section
// descriptor (data, 2D plot, 3D model and both global kinds) read into fresh objects, which
// must write again exactly the members they were read from and hold the values written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ReadBackPackage.h"
#include "dwf/package/Bookmark.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/Entity.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Object.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Property.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/Units.h"
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "ostrel/File.h"
#include "ostrel/Iterator.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Shorthand for building a DWFString from a C string.
DWFString S(const char* z) { return DWFString(z); }

// Converts to UTF-8 so gtest can print and compare values as std::string.
std::string text(const DWFString& z) { return packagetest::utf8(z); }

// A resource with bytes of its own.
template <class T>
T* withBytes(T* pResource, const std::string& zBytes) {
    // Callers pass string literals, so zBytes is a temporary that dies before the writer reads the
    // stream; the bytes are copied into a buffer of their own.
    char* pCopy = new char[zBytes.size()];
    std::memcpy(pCopy, zBytes.data(), zBytes.size());
    // The stream length given to the resource is the byte count, so "W3D!" yields a 4-byte
    // resource.
    pResource->setInputStream(new Ostrel::DWFBufferInputStream(pCopy, zBytes.size(), true), zBytes.size());
    return pResource;
}

// Every kind of section the writer stores, each with what its descriptor can carry.
struct WrittenPackage {
    testsupport::TempDir oDir;
    // Initialised from oDir, which is declared first and so is built first.
    std::string zPath = oDir.file("read-back.dwf");
    // Raw pointers kept after handing the sections to the writer, so later checks can compare read
    // values with those written; they stay valid while pWriter lives.
    DWFEModelSection* pModel = nullptr;
    DWFEPlotSection* pPlot = nullptr;
    DWFDataSection* pData = nullptr;
    DWFEPlotGlobalSection* pPlotGlobal = nullptr;
    DWFEModelGlobalSection* pModelGlobal = nullptr;
    // Declared last, so it is destroyed first, before the temporary directory holding its file is
    // removed.
    std::unique_ptr<DWF6PackageWriter> pWriter;

    WrittenPackage() {
        pWriter.reset(new DWF6PackageWriter(Ostrel::DWFFile(zPath.c_str())));
        DWFContent* pContent = pWriter->getContentManager()->getContent();
        // The object labelled Gear, with its Material property, is what the section content
        // resource below instantiates.
        DWFObject* pObject = pContent->addObject(pContent->addEntity(nullptr), nullptr);
        pObject->setLabel(S("Gear"));
        pObject->addProperty(S("Material"), S("Steel"), S("Part"));

        DWFUnits oUnits(0);
        // The name holds '&', '<' and '>', so names and member paths built from it must survive
        // escaping; the version 1.0 is read back later.
        pModel = new DWFEModelSection(S("Model & <Space>"), S(""), 1.0, DWFSource(S("gear.jt"), S("JT"), S("src-1")),
                                      &oUnits);
        pModel->setLabel(S("Model label"));
        pModel->setInitialURI(S("views/front"));
        pModel->addProperty(S("Author"), S("Kim"), S("Document"));
        DWFGraphicResource* pGraphic =
            withBytes(new DWFGraphicResource(S("Gear"), S("3d streaming graphics"), S("application/x-w3d")), "W3D!");
        const double adOrigin[3] = {1, 2, 3};
        const double adRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        DWFCoordinateSystem* pSystem =
            new DWFCoordinateSystem(DWFCoordinateSystem::ePublished, adOrigin, adRotation, S("world"), S("cs-1"));
        pSystem->addProperty(S("Scale"), S("2"), S("Geometry"));
        pGraphic->addCoordinateSystem(pSystem);
        pGraphic->addProperty(S("Triangles"), S("12"), S("Statistics"));
        pModel->addResource(pGraphic, true);
        DWFImageResource* pTexture =
            withBytes(new DWFImageResource(S("texture"), S("texture"), S("image/png")), "PNG bytes");
        // Passing pGraphic makes the graphic the parent of the texture; for the content resource
        // below the same link is checked through parentObjectID.
        pModel->addResource(pTexture, true, false, false, pGraphic);
        DWFSectionContentResource* pContentResource = new DWFSectionContentResource(pContent);
        // The instance is placed in the content under the content resource's object id, tying the
        // content to this section.
        pContent->addInstance(pContentResource->objectID(), pObject, 1, DWFInstance::eVisible, -1);
        pModel->addResource(pContentResource, true, false, false, pGraphic);
        DWFContentPresentationResource* pPresentations = new DWFContentPresentationResource(S("content presentation"));
        DWFContentPresentation* pPresentation = new DWFContentPresentation(S("Navigation"));
        pPresentation->addView(new DWFContentPresentationView(S("Front")));
        pPresentations->addPresentation(pPresentation, true);
        pModel->addResource(pPresentations, true);
        pWriter->addSection(pModel);

        // Four x,y pairs: the corners (0,0), (10,0), (10,5) and (0,5) of a 10 by 5 clip rectangle.
        const double adClip[8] = {0, 0, 10, 0, 10, 5, 0, 5};
        DWFPaper oPaper(297, 210, 0, 0x00FF8040, adClip, true);
        // The colour 0x00102030 and the paper width 297 are read back later.
        pPlot = new DWFEPlotSection(S("Sheet 1"), S("plot-1"), 0.0, DWFSource(S("sheet.dwg"), S("CAD"), S("")),
                                    0x00102030, &oPaper);
        pPlot->setLabel(S("Sheet"));
        DWFGraphicResource* pPlotGraphic =
            withBytes(new DWFGraphicResource(S("Sheet"), S("2d streaming graphics"), S("application/x-w2d")), "W2D");
        DWFCoordinateSystem* pPlotSystem =
            new DWFCoordinateSystem(DWFCoordinateSystem::eMarkedUp, adOrigin, adRotation, S("paper"), S("cs-2"));
        pPlotSystem->addProperty(S("Units"), S("mm"), S(""));
        pPlotGraphic->addCoordinateSystem(pPlotSystem);
        pPlot->addResource(pPlotGraphic, true);
        pPlot->addResource(withBytes(new DWFFontResource(1, 0, DWFFontResource::eUnicode, S("Sans"), S("Sans Regular")),
                                     "font bytes"),
                           true);
        DWFResource* pThumbnail = withBytes(new DWFImageResource(S("thumb"), S("thumbnail"), S("image/png")), "thumb");
        // The relationship makes the thumbnail report hasRelationships once read back.
        pThumbnail->addRelationship(pPlotGraphic, S("thumbnail of"));
        pPlot->addResource(pThumbnail, true);
        pWriter->addSection(pPlot);

        pData = new DWFDataSection(S("Data"), S("data-1"), 0.0, DWFSource(S("parts.csv"), S("Table"), S("")));
        pData->addProperty(S("Rows"), S("40"), S("Table"));
        pData->addResource(withBytes(new DWFResource(S("parts"), S("metadata"), S("text/csv")), "a,b\n1,2\n"), true);
        pWriter->addSection(pData);

        pPlotGlobal = new DWFEPlotGlobalSection(S("com.velmora.dwf.ePlotGlobal_1"), S("Plot global"), DWFSource());
        pPlotGlobal->addProperty(S("Project"), S("P-7"), S("Global"));
        // Bookmark tree Root -> First -> Inner and Root -> Second; its shape is checked after
        // reading.
        DWFBookmark* pRoot = new DWFBookmark(S("Root"), S(""));
        DWFBookmark* pFirst = new DWFBookmark(S("First"), S("#1"));
        pFirst->addChild(new DWFBookmark(S("Inner"), S("#1.1")));
        pRoot->addChild(pFirst);
        pRoot->addChild(new DWFBookmark(S("Second"), S("#2")));
        pPlotGlobal->setBookmark(pRoot);
        pPlotGlobal->addResource(withBytes(new DWFResource(S("legend"), S("metadata"), S("text/plain")), "legend"),
                                 true);
        pWriter->addGlobalSection(pPlotGlobal);

        pModelGlobal = new DWFEModelGlobalSection(S("com.velmora.dwf.eModelGlobal_1"), S("Model global"), DWFSource());
        pModelGlobal->addProperty(S("Shared"), S("yes"), S("Global"));
        pWriter->addGlobalSection(pModelGlobal);

        // Package presentations: listed in the manifest, stored in a member of their own.
        DWFContentPresentation* pPackageView = new DWFContentPresentation(S("Package view"));
        pPackageView->addView(new DWFContentPresentationView(S("All")));
        pPackageView->addView(new DWFContentPresentationView(S("Top")));
        pWriter->addPresentation(pPackageView, true);

        // Writing happens in the constructor, so the package file exists before any test loads it.
        pWriter->write(S("Vendor"), S("Product"), S("1"), S("Vendor"), S("1"), 9);
    }
};

// The section read back under the written section's name.
DWFSection* readSection(DWFManifest& rManifest, DWFSection& rWritten) {
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; callers ASSERT
    // on the returned pointer.
    DWFSection* pRead = rManifest.findSectionByName(rWritten.name());
    EXPECT_NE(nullptr, pRead) << text(rWritten.name());
    return pRead;
}

// A written document without the identifiers that every writing draws afresh: those of
// property lists and, with bMemberNames, the generated part of member names (the presentations
// member's whole name included).
std::string withoutFreshIds(const std::string& zDocument, bool bMemberNames = false) {
    // The prefix and element name are captured and kept, so `<dwf:Properties id="x" refs="r">`
    // becomes `<dwf:Properties refs="r">`.
    static const std::regex kListID("(<[A-Za-z]+:Properties) id=\"[^\"]*\"");
    // A backslash followed by five uppercase hex groups of 8, 4, 4, 4 and 12 digits; each is
    // replaced by a backslash and ID.
    static const std::regex kMemberID("\\\\[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // Replaces the whole href of a presentations member, since its full name is drawn afresh.
    static const std::regex kPresentationsHRef("href=\"[^\"]*\\.presentations\\.xml\"");
    const std::string zNoListIDs = std::regex_replace(zDocument, kListID, "$1");
    // Descriptors keep their member names between writings, so only property list ids are masked.
    if (!bMemberNames) {
        return zNoListIDs;
    }
    return std::regex_replace(std::regex_replace(zNoListIDs, kMemberID, "\\ID"), kPresentationsHRef,
                              "href=\"ID.presentations.xml\"");
}

std::string descriptorMember(packagetest::ReadBackPackage& rPackage, DWFSection& rSection) {
    // Member names join the section name and the member with a backslash, so the data section's
    // descriptor is "Data\descriptor.xml". A missing member gives an empty string, which callers
    // check.
    return rPackage.members[text(rSection.name()) + "\\descriptor.xml"];
}

// The package is written once for the suite, while each test reads it into a fresh
// ReadBackPackage, so reading descriptors in one test cannot change another's objects.
struct PackageReadBack : ::testing::Test {
    static WrittenPackage* pWritten;
    packagetest::ReadBackPackage oPackage;

    static void SetUpTestSuite() { pWritten = new WrittenPackage; }
    static void TearDownTestSuite() {
        delete pWritten;
        pWritten = nullptr;
    }
    void SetUp() override { oPackage.load(pWritten->zPath); }
};
// Set by SetUpTestSuite before any test runs and cleared by TearDownTestSuite.
WrittenPackage* PackageReadBack::pWritten = nullptr;

TEST_F(PackageReadBack, ManifestReadIntoAFreshManifestWritesTheSameMember) {
    DWFManifest* pManifest = oPackage.getManifest();
    ASSERT_NE(nullptr, pManifest);
    DWFManifest* pWrittenManifest = pWritten->pWriter->manifest();
    // The read manifest reports version 6.0 and the writer's object id.
    EXPECT_EQ(6.0, pManifest->version());
    EXPECT_EQ(text(pWrittenManifest->objectID()), text(pManifest->objectID()));
    std::unique_ptr<DWFManifest::SectionIterator> pGlobals(pManifest->getGlobalSections());
    std::unique_ptr<DWFManifest::SectionIterator> pSections(pManifest->getSections());
    int nGlobals = 0, nSections = 0;
    for (; pGlobals->valid(); pGlobals->next()) ++nGlobals;
    for (; pSections->valid(); pSections->next()) ++nSections;
    // Two global sections and three ordinary ones were written.
    EXPECT_EQ(2, nGlobals);
    EXPECT_EQ(3, nSections);
    // Each section is of its kind's class, with the source and table of contents written.
    EXPECT_NE(nullptr, dynamic_cast<DWFEModelSection*>(readSection(*pManifest, *pWritten->pModel)));
    EXPECT_NE(nullptr, dynamic_cast<DWFEPlotSection*>(readSection(*pManifest, *pWritten->pPlot)));
    EXPECT_NE(nullptr, dynamic_cast<DWFDataSection*>(readSection(*pManifest, *pWritten->pData)));
    EXPECT_NE(nullptr, dynamic_cast<DWFEPlotGlobalSection*>(readSection(*pManifest, *pWritten->pPlotGlobal)));
    EXPECT_NE(nullptr, dynamic_cast<DWFEModelGlobalSection*>(readSection(*pManifest, *pWritten->pModelGlobal)));
    DWFSection* pModel = readSection(*pManifest, *pWritten->pModel);
    ASSERT_NE(nullptr, pModel);
    EXPECT_EQ("gear.jt", text(pModel->source().href()));
    EXPECT_EQ("src-1", text(pModel->source().objectID()));
    // The read section shares the manifest's content manager, which must know the writer's primary
    // content by its id.
    EXPECT_EQ(pModel->getContentManager(), pManifest->getContentManager());
    ASSERT_NE(nullptr, pManifest->getContentManager()->getContent(
                           pWritten->pWriter->getContentManager()->getPrimaryContent()->getID()));
    // Every table of contents entry is held under the href written.
    const std::string zMember = oPackage.members["manifest.xml"];
    // Group 1 catches a section's name and group 2 a resource's href; resources follow their
    // section, so pCurrent tracks the latest section and each href is looked up in it.
    static const std::regex kEntry("<dwf:Section [^>]*name=\"([^\"]*)\"|<dwf:Resource [^>]*href=\"([^\"]*)\"");
    DWFSection* pCurrent = nullptr;
    int nEntries = 0;
    for (std::sregex_iterator it(zMember.begin(), zMember.end(), kEntry), end; it != end; ++it) {
        if ((*it)[1].matched) {
            pCurrent = pManifest->findSectionByName(DWFString((*it)[1].str().c_str()));
            ASSERT_NE(nullptr, pCurrent) << (*it)[1].str();
        } else {
            ASSERT_NE(nullptr, pCurrent);
            EXPECT_NE(nullptr, pCurrent->findResourceByHREF(DWFString((*it)[2].str().c_str()))) << (*it)[2].str();
            ++nEntries;
        }
    }
    EXPECT_EQ(14, nEntries);
    // The fresh manifest writes the member it was read from (up to the member names that
    // writing draws afresh for the entries).
    EXPECT_EQ(withoutFreshIds(zMember, true),
              withoutFreshIds(packagetest::Serialize(*pManifest, DWFXMLSerializable::eManifest), true));
}

// Package presentations read back with the manifest: their document is loaded, so writing the
// manifest again lists them, and their document written again is the member read.
TEST_F(PackageReadBack, PackagePresentationsComeBackWithTheManifest) {
    // A file-based reader, separate from oPackage, whose manifest loads the package presentations.
    DWFPackageReader oReader(Ostrel::DWFFile(pWritten->zPath.c_str()));
    DWFManifest* pManifest = oReader.getManifest();
    ASSERT_NE(nullptr, pManifest);
    auto* pPresentations = dynamic_cast<DWFPackageContentPresentations*>(pManifest->getPresentations());
    ASSERT_NE(nullptr, pPresentations);
    EXPECT_TRUE(pPresentations->isLoaded());
    // Exactly the one presentation the writer was given.
    EXPECT_EQ(1u, pPresentations->heldPresentationCount());
    const std::string zMemberName = text(pPresentations->href());
    const std::string zMember = oPackage.members[zMemberName];
    ASSERT_FALSE(zMember.empty()) << zMemberName;
    // Rewriting the loaded presentations must give back the stored member byte for byte.
    EXPECT_EQ(zMember, packagetest::Serialize(*pPresentations, DWFXMLSerializable::ePresentation));

    // The manifest written again names a presentations member (ElementTree), and the document
    // stored under that name holds the views read.
    testsupport::TempDir oDir;
    testsupport::writeFile(oDir.file("manifest.xml"),
                           packagetest::Serialize(*pManifest, DWFXMLSerializable::eManifest));
    testsupport::writeFile(oDir.file("presentations.xml"),
                           packagetest::Serialize(*pPresentations, DWFXMLSerializable::ePresentation));
    std::string zOutput;
    // Asserts the manifest has exactly one Presentations element in the DWF-Manifest 6.0 namespace
    // with an href ending in ".presentations.xml", and that the View labels are All then Top; any
    // failed assert gives a non-zero exit with its message in zOutput.
    EXPECT_EQ(0, testsupport::runPython(
                     "import sys\nimport xml.etree.ElementTree as ET\n"
                     "NS = '{DWF-Manifest:6.0}'\n"
                     "root = ET.parse(sys.argv[1]).getroot()\n"
                     "found = root.findall(NS + 'Presentations')\n"
                     "assert len(found) == 1 and found[0].get('href', '').endswith('.presentations.xml'), found\n"
                     "doc = ET.parse(sys.argv[2]).getroot()\n"
                     "views = [v.get('label') for v in doc.iter() if v.tag.endswith('View')]\n"
                     "assert views == ['All', 'Top'], views\n",
                     {oDir.file("manifest.xml"), oDir.file("presentations.xml")}, &zOutput))
        << zOutput;
    // xmllint checks both files are well-formed; stderr is folded into the output so failures show
    // its messages.
    EXPECT_EQ(0, testsupport::run("xmllint --noout " + oDir.file("manifest.xml") + " " +
                                  oDir.file("presentations.xml") + " 2>&1", &zOutput))
        << zOutput;
}

// Each section's descriptor is read, compared field by field, then rewritten and compared with the
// stored member.
TEST_F(PackageReadBack, EveryDescriptorReadIntoAFreshSectionWritesTheSameMember) {
    DWFManifest* pManifest = oPackage.getManifest();
    ASSERT_NE(nullptr, pManifest);
    DWFSection* aWritten[] = {pWritten->pModel, pWritten->pPlot, pWritten->pData, pWritten->pPlotGlobal,
                              pWritten->pModelGlobal};
    for (DWFSection* pWrittenSection : aWritten) {
        SCOPED_TRACE(text(pWrittenSection->type()));
        DWFSection* pRead = readSection(*pManifest, *pWrittenSection);
        ASSERT_NE(nullptr, pRead);
        ASSERT_NE(nullptr, pRead->readDescriptor());
        // A global descriptor carries the section name where the others carry the title.
        const bool bGlobal = dynamic_cast<DWFGlobalSection*>(pWrittenSection) != nullptr;
        EXPECT_EQ(text(bGlobal ? pWrittenSection->name() : pWrittenSection->title()), text(pRead->title()));
        EXPECT_EQ(text(pWrittenSection->objectID()), text(pRead->objectID()));
        EXPECT_DOUBLE_EQ(pWrittenSection->plotOrder(), pRead->plotOrder());
        EXPECT_EQ(text(pWrittenSection->label()), text(pRead->label()));
        const std::string zMember = descriptorMember(oPackage, *pWrittenSection);
        ASSERT_FALSE(zMember.empty());
        // Member names in descriptors are stable between writings, so only property list ids are
        // masked.
        EXPECT_EQ(withoutFreshIds(zMember),
                  withoutFreshIds(packagetest::Serialize(*pRead, DWFXMLSerializable::eDescriptor)));
    }
}

// The same round trip as above, with the sections taken from a DWFPackageReader opened on the
// file.
TEST_F(PackageReadBack, ThePackageReaderOfFilesReadsTheSameSections) {
    DWFPackageReader oReader(Ostrel::DWFFile(pWritten->zPath.c_str()));
    DWFManifest* pManifest = oReader.getManifest();
    ASSERT_NE(nullptr, pManifest);
    DWFSection* aWritten[] = {pWritten->pModel, pWritten->pPlot, pWritten->pData, pWritten->pPlotGlobal,
                              pWritten->pModelGlobal};
    for (DWFSection* pWrittenSection : aWritten) {
        SCOPED_TRACE(text(pWrittenSection->type()));
        DWFSection* pRead = readSection(*pManifest, *pWrittenSection);
        ASSERT_NE(nullptr, pRead);
        ASSERT_NE(nullptr, pRead->readDescriptor());
        EXPECT_EQ(withoutFreshIds(descriptorMember(oPackage, *pWrittenSection)),
                  withoutFreshIds(packagetest::Serialize(*pRead, DWFXMLSerializable::eDescriptor)));
    }
}

TEST_F(PackageReadBack, DescriptorValuesLandInTheirFields) {
    DWFManifest* pManifest = oPackage.getManifest();
    ASSERT_NE(nullptr, pManifest);

    auto* pModel = dynamic_cast<DWFEModelSection*>(readSection(*pManifest, *pWritten->pModel));
    ASSERT_NE(nullptr, pModel);
    pModel->readDescriptor();
    // Read from the descriptor's text "1.0" into a double.
    EXPECT_DOUBLE_EQ(1.0, pModel->version());  // written as "1.0"
    EXPECT_EQ("views/front", text(pModel->initialURI()));
    ASSERT_NE(nullptr, pModel->units());
    EXPECT_EQ("mm", text(pModel->units()->type()));
    // The content definition is a section content resource bound to the manifest's content.
    std::unique_ptr<DWFSection::ResourceIterator> pDefinitions(
        pModel->findResourcesByRole(S("content definition")));
    ASSERT_TRUE(pDefinitions && pDefinitions->valid());
    auto* pContentResource = dynamic_cast<DWFSectionContentResource*>(pDefinitions->get());
    ASSERT_NE(nullptr, pContentResource);
    // The content resource is bound to the manifest's primary content.
    EXPECT_EQ(pManifest->getContentManager()->getPrimaryContent(), pContentResource->content());
    std::unique_ptr<DWFSection::ResourceIterator> pGraphics(
        pModel->findResourcesByRole(S("3d streaming graphics")));
    ASSERT_TRUE(pGraphics && pGraphics->valid());
    auto* pGraphic = dynamic_cast<DWFGraphicResource*>(pGraphics->get());
    ASSERT_NE(nullptr, pGraphic);
    std::unique_ptr<DWFGraphicResource::tCoordinateSystemIterator> pSystems(pGraphic->getCoordinateSystems());
    ASSERT_TRUE(pSystems && pSystems->valid());
    EXPECT_EQ("world", text(pSystems->get()->name()));
    EXPECT_NE(nullptr, pSystems->get()->findProperty(S("Scale"), S("Geometry")));
    EXPECT_NE(nullptr, pGraphic->findProperty(S("Triangles"), S("Statistics")));
    // The parent link given at writing survives as the content resource's parentObjectID.
    EXPECT_EQ(pContentResource->parentObjectID(), pGraphic->objectID());
    std::unique_ptr<DWFSection::ResourceIterator> pPresentations(
        pModel->findResourcesByRole(S("content presentation")));
    ASSERT_TRUE(pPresentations && pPresentations->valid());
    EXPECT_NE(nullptr, dynamic_cast<DWFContentPresentationResource*>(pPresentations->get()));

    auto* pPlot = dynamic_cast<DWFEPlotSection*>(readSection(*pManifest, *pWritten->pPlot));
    ASSERT_NE(nullptr, pPlot);
    pPlot->readDescriptor();
    EXPECT_EQ(0x00102030u, pPlot->color());
    ASSERT_NE(nullptr, pPlot->paper());
    EXPECT_DOUBLE_EQ(297.0, pPlot->paper()->width());
    std::unique_ptr<DWFSection::ResourceIterator> pFonts(pPlot->findResourcesByRole(S("font")));
    ASSERT_TRUE(pFonts && pFonts->valid());
    EXPECT_NE(nullptr, dynamic_cast<DWFFontResource*>(pFonts->get()));
    std::unique_ptr<DWFSection::ResourceIterator> pThumbnails(pPlot->findResourcesByRole(S("thumbnail")));
    ASSERT_TRUE(pThumbnails && pThumbnails->valid());
    // Carried by the relationship to the plot graphic set when writing.
    EXPECT_TRUE(pThumbnails->get()->hasRelationships());

    auto* pGlobal = dynamic_cast<DWFGlobalSection*>(readSection(*pManifest, *pWritten->pPlotGlobal));
    ASSERT_NE(nullptr, pGlobal);
    pGlobal->readDescriptor();
    ASSERT_NE(nullptr, pGlobal->bookmark());
    // Root has First and Second; First has only Inner, and Second has none.
    ASSERT_EQ(2u, pGlobal->bookmark()->children().size());
    ASSERT_EQ(1u, pGlobal->bookmark()->children()[0]->children().size());
    EXPECT_EQ("Inner", text(pGlobal->bookmark()->children()[0]->children()[0]->name()));
    EXPECT_EQ(0u, pGlobal->bookmark()->children()[1]->children().size());
    EXPECT_NE(nullptr, pGlobal->findProperty(S("Project"), S("Global")));
}

// Reading a second time must not add copies of resources already read, so the count and the
// rewritten descriptor stay the same.
TEST_F(PackageReadBack, ReadingADescriptorTwiceKeepsOneCopyOfEachResource) {
    DWFManifest* pManifest = oPackage.getManifest();
    ASSERT_NE(nullptr, pManifest);
    DWFSection* pPlot = readSection(*pManifest, *pWritten->pPlot);
    ASSERT_NE(nullptr, pPlot);
    pPlot->readDescriptor();
    const std::string zOnce = withoutFreshIds(packagetest::Serialize(*pPlot, DWFXMLSerializable::eDescriptor));
    const std::size_t nResources = pPlot->resourceCount();
    pPlot->readDescriptor();
    EXPECT_EQ(nResources, pPlot->resourceCount());
    EXPECT_EQ(zOnce, withoutFreshIds(packagetest::Serialize(*pPlot, DWFXMLSerializable::eDescriptor)));
}

}  // namespace
