// Presentation documents read back: everything the writers produce read into fresh documents
// that write the same bytes, the presentation members of a package written by the package
// writer, the indexes of views and nodes read, and loading the package-level document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PresentationReadingSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Object.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/Source.h"
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "dwf/package/writer/PackageCheck.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Parvane;
using namespace Ostrel;
using presentationtest::Attributes;
using presentationtest::expectWellFormed;
using presentationtest::items;
using presentationtest::outline;
using presentationtest::parse;
using presentationtest::sceneOf;
using presentationtest::utf8;
using presentationtest::write;

namespace {

// Flag passed to every write call so the presentation document is what gets serialized.
const unsigned int kPresentation = DWFXMLSerializable::ePresentation;

DWFString S(const char* z) { return DWFString(z); }

// Every change a scene records, with the suspension and reopening of an instance.
void recordScene(DWFContentPresentationModelViewNode& rNode) {
    // A camera set together with the other scene changes; the true flag is passed alongside it.
    rNode.setCamera(W3DCamera(1.5f, 2, 3, 0, 0, 0, 0, 0, 1, 4, 0.25f, 1), true);
    rNode.setCurrentInstanceID(S("I1"));
    rNode.setVisibility(false);
    rNode.setTransparency(true);
    rNode.setGeometricVariationIndex(3);
    rNode.lockAttribute(DWFModelScene::Color);
    rNode.unlockAttribute(DWFModelScene::Visibility);
    TK_Color* pColor = rNode.getColorHandler();
    pColor->SetGeometryMask(0x101);
    pColor->diffuse.RGB[0] = 0.1f;
    pColor->diffuse.RGB[1] = 1;
    // The channel bits are set together with the values so the diffuse, gloss and index fields
    // count as present.
    pColor->channels |= TK_Color::Diffuse;
    pColor->SetChannelName(pColor->specular, "steel", 1);
    pColor->SetChannelName(pColor->environment, "sky", 8);
    pColor->Gloss = 0.75f;
    pColor->Index = 1.33f;
    pColor->channels |= TK_Color::Gloss_Bit | TK_Color::Index_Bit;
    // The value holds an ampersand, so the round trip covers escaped attribute text.
    dynamic_cast<DWFModelSceneChangeHandler*>(pColor)->addUserAttribute(S("tag"), S("a&b"), S("ns:"));
    pColor->serialize(0);
    TK_Matrix* pMatrix = rNode.getModellingMatrixHandler();
    // A 45-degree turn in the y-z plane with translation (10, -2.5, 1e-7); the tiny value tests
    // float formatting through a write and a read.
    const float aMatrix[16] = {1, 0, 0, 0, 0, 0.70710678f, -0.70710678f, 0, 0, 0.70710678f, 0.70710678f, 0,
                               10, -2.5f, 1e-7f, 1};
    pMatrix->SetMatrix(aMatrix);
    pMatrix->serialize(0);
    TK_Matrix* pTexture = rNode.getTextureMatrixHandler();
    pTexture->SetMatrix(aMatrix);
    pTexture->serialize(0);
    TK_Visibility* pVisibility = rNode.getVisibilityHandler();
    pVisibility->SetGeometryMask(0x10003);
    pVisibility->Value = 2;
    dynamic_cast<DWFModelSceneChangeHandler*>(pVisibility)->addUserAttribute(S("why"), S("hidden"), S("ns"));
    pVisibility->serialize(0);
    TK_Cutting_Plane* pPlanes = rNode.getCuttingPlaneHandler();
    // Two planes of four coefficients each, matching the count of 2 passed to SetPlanes.
    const float aPlanes[8] = {0, 0, 1, -0.5f, 1, 0, 0, 3};
    pPlanes->SetPlanes(2, aPlanes);
    pPlanes->serialize(0);
    // Changes after the handlers reopen the instance and switch it to I2, so the scene holds more
    // than one instance block.
    rNode.setDisplayMode(DWFModelScene::ShadedWithEdges);
    rNode.setVisibility(true);
    rNode.setCurrentInstanceID(S("I2"));
    rNode.setGeometricVariationIndex(0);
}

// A document with every element our writers produce: two presentations, views with set and
// schema ids, property references of the three kinds, plain, reference and model view
// nodes nested, property reference URIs, and a model scene of every change kind.
struct WrittenDocument {
    // The manager holds the content whose object the reference and model view nodes point to, so
    // it must outlive any write of them.
    DWFContentManager oManager;
    DWFContentPresentationResource oResource{S("content presentation")};

    WrittenDocument() {
        DWFContent* pContent = oManager.addContent(S("C0000000-0000-0000-0000-000000000001"));
        DWFEntity* pEntity = pContent->addEntity(nullptr, S("ent"));
        DWFObject* pObject = pContent->addObject(pEntity, nullptr, S("objA"));

        // The label holds an ampersand and angle brackets to exercise escaping; p1 is the id.
        DWFContentPresentation* pNavigation = new DWFContentPresentation(S("Navigation & <more>"), S("p1"));
        DWFContentPresentationView* pTree = new DWFContentPresentationView(S("Tree"), S("v1"));
        // false is later read back through getUseDefaultPropertyIfMissing.
        pTree->setPropertySetID(S("set1"), false);
        pTree->setHidden(true);
        DWFPropertyReference* pMass = new DWFPropertyReference(S("a0"));
        // The three property reference kinds: by set id, by schema id, and plain.
        pMass->setReferenceWithSetID(S("set1"), S("Mass"), S("Physical"), S("Mass (kg)"));
        DWFPropertyReference* pVolume = new DWFPropertyReference(S("q2"));
        pVolume->setReferenceWithSchemaID(S("schema1"), S("Volume"), S("Physical"));
        DWFPropertyReference* pName = new DWFPropertyReference(S("q3"));
        pName->setReference(S("Name"), S("General"), DWFString(u"Nom \u00e9"));
        pTree->addPropertyReference(pMass);
        pTree->addPropertyReference(pVolume);
        pTree->addPropertyReference(pName);

        DWFContentPresentationNode* pFolder = new DWFContentPresentationNode(S("Folder"), S("n1"));
        pFolder->setExclusivity(true);
        pFolder->setHidden(true);
        pFolder->setDefaultIconURI(S("icons/default.png"));
        pFolder->setActiveIconURI(S("icons/active.png"));
        pFolder->setExpandedIconURI(S("icons/open.png"));
        // A non-ASCII label checks that text survives the UTF-8 round trip.
        DWFContentPresentationReferenceNode* pPart = new DWFContentPresentationReferenceNode(DWFString(u"Pi\u00e8ce"), S("r1"));
        pPart->setContentElement(pObject);
        pPart->setResourceURI(S("section=s&resource=r"));
        pPart->setURI(S("urn:part"));
        // URIs are attached through the reference object and through bare ids, with q3 before q2.
        pPart->setPropertyReferenceURI(pMass, S("uri-a0"));
        pPart->setPropertyReferenceURI(S("q3"), S("uri-q3"));
        pPart->setPropertyReferenceURI(S("q2"), S("uri-q2"));
        // A child with an empty label under a reference node.
        pPart->addChild(new DWFContentPresentationReferenceNode(S(""), S("r2")));
        pFolder->addChild(pPart);
        pTree->addNode(pFolder);

        DWFContentPresentationModelViewNode* pFront = new DWFContentPresentationModelViewNode(S("Front"), S("m1"));
        pFront->addNamespace(S("ns"), S("urn:example:ns"));
        // Read back as 5 at 443.
        pFront->setResetFlags(5);
        pFront->setContentElement(pObject);
        pFront->setURI(S("urn:front"));
        pFront->addChild(new DWFContentPresentationNode(S("under"), S("u1")));
        recordScene(*pFront);
        pTree->addNode(pFront);
        pNavigation->addView(pTree);
        DWFContentPresentationView* pEmpty = new DWFContentPresentationView(S("Empty"), S("v2"));
        pEmpty->setPropertySchemaID(S("schema2"), true);
        pNavigation->addView(pEmpty);
        oResource.addPresentation(pNavigation, true);

        // Ids left empty are drawn at the first write and kept.
        DWFContentPresentation* pViews = new DWFContentPresentation(S("Views"));
        DWFContentPresentationView* pSaved = new DWFContentPresentationView(S("Saved views"));
        DWFContentPresentationModelViewNode* pIso = new DWFContentPresentationModelViewNode(S("Iso"));
        pIso->setCamera(W3DCamera(10, 10, 10, 0, 0, 0, 0, 0, 1, 8, 6, 0), true);
        pSaved->addNode(pIso);
        pViews->addView(pSaved);
        oResource.addPresentation(pViews, true);
    }
};

// Reading from a string needs no package reader; one is given only when a resource must open its
// own stream.
DWFContentPresentationResource* freshResource(DWFPackageReader* pReader = nullptr) {
    return new DWFContentPresentationResource(pReader);
}

}  // namespace

TEST(PresentationDocumentReading, EverythingWrittenReadsBackIntoAnEqualDocument) {
    WrittenDocument oWritten;
    // The first write also draws the ids left empty, which later writes keep.
    const std::string zDocument = write(oWritten.oResource, kPresentation);
    expectWellFormed(zDocument);

    std::unique_ptr<DWFContentPresentationResource> pRead(freshResource());
    parse(zDocument, *pRead);
    // outline compares structure and ids; the next line compares the bytes.
    EXPECT_EQ(outline(oWritten.oResource), outline(*pRead));
    EXPECT_EQ(zDocument, write(*pRead, kPresentation));

    // The meaning, not only the bytes.
    DWFContentPresentationView* pTree = pRead->findView(S("v1"));
    ASSERT_NE(nullptr, pTree);
    EXPECT_EQ("Tree", utf8(pTree->getLabel()));
    EXPECT_EQ("set1", utf8(pTree->getPropertySetID()));
    EXPECT_FALSE(pTree->getUseDefaultPropertyIfMissing());
    EXPECT_TRUE(pTree->getHidden());
    auto* pPart = dynamic_cast<DWFContentPresentationReferenceNode*>(pRead->findNode(S("r1")));
    ASSERT_NE(nullptr, pPart);
    EXPECT_EQ(DWFString(u"Pi\u00e8ce"), pPart->getLabel());
    EXPECT_EQ(oWritten.oResource.findNode(S("r1")), nullptr);  // the writing side read nothing
    // Position 0 means the content element references begin with the object's id.
    EXPECT_EQ(0u, utf8(pPart->getContentElementRefs()).find("objA"));
    EXPECT_EQ("section=s&resource=r", utf8(pPart->getResourceURI()));
    // A new reference carrying only the id a0 finds the URI, so the lookup goes by id rather than
    // by pointer.
    DWFPropertyReference oMass(S("a0"));
    EXPECT_EQ("uri-a0", utf8(pPart->getPropertyReferenceURI(&oMass)));
    auto* pFront = dynamic_cast<DWFContentPresentationModelViewNode*>(pRead->findNode(S("m1")));
    ASSERT_NE(nullptr, pFront);
    EXPECT_EQ(5u, pFront->getResetFlags());
    // The read node's scene must equal one recorded fresh by the same calls.
    DWFContentPresentationModelViewNode oRecorded(S("Front"), S("m1"));
    recordScene(oRecorded);
    EXPECT_EQ(sceneOf(oRecorded), sceneOf(*pFront));

    // Nodes are listed as their elements ended: children before parents.
    std::vector<std::string> oOrder;
    for (DWFContentPresentationNode* pNode : items(pRead->getNodes())) {
        oOrder.push_back(utf8(pNode->getID()));
    }
    // Six nodes: the five checked plus Iso, whose id was drawn at write time and so cannot be
    // named.
    ASSERT_EQ(6u, oOrder.size());
    EXPECT_EQ((std::vector<std::string>{"r2", "r1", "n1", "u1", "m1"}),
              std::vector<std::string>(oOrder.begin(), oOrder.begin() + 5));

    // A document read and written keeps its bytes through a second reading as well.
    std::unique_ptr<DWFContentPresentationResource> pAgain(freshResource());
    parse(write(*pRead, kPresentation), *pAgain);
    EXPECT_EQ(zDocument, write(*pAgain, kPresentation));
}

TEST(PresentationDocumentReading, PresentationMembersOfAWrittenPackageReadBack) {
    testsupport::TempDir oDir;
    const std::string zPath = oDir.file("presentations.dwf");
    {
        // The writer lives in a block so the file is finished before the zip check reads it.
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        DWFEModelSection* pSection =
            new DWFEModelSection(S("Model"), S(""), 1.0, DWFSource(S("gear.jt"), S("JT"), S("")), nullptr);
        WrittenDocument* pDocument = new WrittenDocument();
        // Keeps the written document, and with it the object its nodes refer to, alive through the
        // write.
        std::unique_ptr<WrittenDocument> oDocument(pDocument);
        // The section takes over the presentations of the written document.
        DWFContentPresentationResource* pResource = new DWFContentPresentationResource(S("content presentation"));
        for (DWFContentPresentation* pPresentation : items(pDocument->oResource.getPresentations())) {
            // Detached without deletion and re-added as owned, so only the new resource deletes
            // each presentation.
            pDocument->oResource.removePresentation(pPresentation, false);
            pResource->addPresentation(pPresentation, true);
        }
        pSection->addResource(pResource, true);
        oWriter.addSection(pSection);
        DWFContentPresentation* pPackageView = new DWFContentPresentation(S("Package view"), S("pv"));
        pPackageView->addView(new DWFContentPresentationView(S("All"), S("all")));
        oWriter.addPresentation(pPackageView, true);
        oWriter.write(S(""), S(""), S(""), S(""), S(""), 9);
    }
    packagecheck::expectZipToolsAccept(zPath);

    packagetest::MemoryPackageReader oPackage;
    std::string zSectionMember, zPackageMember;
    for (const packagecheck::Member& rMember : packagecheck::members(zPath)) {
        const std::string zBytes = packagecheck::member(zPath, rMember.zName);
        // Keeps only members whose first 20 bytes are the ContentPresentation start tag.
        if (zBytes.compare(0, 20, "<ContentPresentation") != 0) continue;
        oPackage.members[rMember.zName] = zBytes;
        // The member named with .presentations.xml is the package-level document; the other is the
        // section's.
        const bool bPackageLevel = rMember.zName.find(".presentations.xml") != std::string::npos;
        (bPackageLevel ? zPackageMember : zSectionMember) = rMember.zName;
    }
    ASSERT_FALSE(zSectionMember.empty());
    ASSERT_FALSE(zPackageMember.empty());

    // The section's resource, as the descriptor describes it, parsed from its own stream.
    std::unique_ptr<DWFContentPresentationResource> pResource(freshResource(&oPackage));
    // The attributes stand in for the section descriptor's resource entry, so getInputStream can
    // find the member in oPackage.
    pResource->parseAttributeList(
        Attributes{"href", zSectionMember.c_str(), "role", "content presentation", "mime", "text/xml"});
    std::unique_ptr<DWFInputStream> pStream(pResource->getInputStream());
    ASSERT_NE(nullptr, pStream);
    DWFPackageContentPresentations::_parseDocument(*pStream, *pResource);
    // find equal to 0 means the outline starts with this; the second presentation, with drawn ids,
    // follows after " P".
    EXPECT_EQ(0u, outline(*pResource).find("Pp1{Vv1(a0 q2 q3)[Nn1[Rr1[Rr2]] Mm1[Nu1]] Vv2} P")) << outline(*pResource);
    EXPECT_EQ(oPackage.members[zSectionMember], write(*pResource, kPresentation));

    // The package-level document, as the manifest names it.
    DWFPackageContentPresentations oPresentations(&oPackage);
    // The manifest entry is given under the dwf:href attribute, unlike the section's href.
    oPresentations.parseAttributeList(Attributes{"dwf:href", zPackageMember.c_str()});
    oPresentations.load();
    EXPECT_TRUE(oPresentations.isLoaded());
    EXPECT_EQ("Ppv{Vall}", outline(oPresentations));
    EXPECT_NE(nullptr, oPresentations.findView(S("all")));
    EXPECT_EQ(oPackage.members[zPackageMember], write(oPresentations, kPresentation));
}

TEST(PresentationDocumentReading, IndexesFollowWhatTheReadingKeeps) {
    // Ids repeat: a later sibling node replaces (and deletes) an earlier one with its
    // subtree, a later presentation replaces the earlier one with its views and nodes.
    const std::string zDocument =
        "<ContentPresentation version=\"1.0\"><Presentations>"
        "<Presentation id=\"p1\"><Views><View id=\"shared\" label=\"first\"><Nodes><Node id=\"x\" label=\"first\"/>"
        "<Node id=\"keep\"/></Nodes></View></Views></Presentation>"
        "<Presentation id=\"p2\"><Views><View id=\"shared\" label=\"second\"><Nodes><Node id=\"x\" label=\"second\">"
        "<Nodes><Node id=\"c\"/></Nodes></Node><Node id=\"x\" label=\"third\"/></Nodes></View></Views></Presentation>"
        "<Presentation id=\"p1\"><Views><View id=\"other\"/></Views></Presentation>"
        "</Presentations></ContentPresentation>";
    DWFPackageContentPresentations oDocument;
    parse(zDocument, oDocument);
    // The later p1 replaced the earlier one with its view and node keep; in p2, x "third" replaced
    // x "second" together with its child c.
    EXPECT_EQ("Pp1{Vother} Pp2{Vshared[Nx]}", outline(oDocument));
    ASSERT_NE(nullptr, oDocument.findView(S("shared")));
    // The surviving shared view is p2's; the one under the first p1 went with it.
    EXPECT_EQ("second", utf8(oDocument.findView(S("shared"))->getLabel()));
    ASSERT_NE(nullptr, oDocument.findNode(S("x")));
    EXPECT_EQ("third", utf8(oDocument.findNode(S("x"))->getLabel()));
    EXPECT_EQ(nullptr, oDocument.findNode(S("c")));
    EXPECT_EQ(nullptr, oDocument.findNode(S("keep")));
    EXPECT_NE(nullptr, oDocument.findView(S("other")));
    // The node list matches the index: one node, the x found by id.
    const auto oNodes = items(oDocument.getNodes());
    ASSERT_EQ(1u, oNodes.size());
    EXPECT_EQ(oDocument.findNode(S("x")), oNodes[0]);
    EXPECT_EQ(nullptr, oDocument.findNode(S("nothing")));
    EXPECT_EQ(nullptr, oDocument.findView(S("nothing")));

    // Two views with one id in two presentations both stay; the one read last is found.
    DWFPackageContentPresentations oTwo;
    parse("<ContentPresentation><Presentations><Presentation id=\"a\"><Views><View id=\"v\" label=\"a\"/></Views>"
          "</Presentation><Presentation id=\"b\"><Views><View id=\"v\" label=\"b\"/></Views></Presentation>"
          "</Presentations></ContentPresentation>",
          oTwo);
    // Both views are kept under their own presentations, but the id lookup answers with the later
    // one.
    EXPECT_EQ("b", utf8(oTwo.findView(S("v"))->getLabel()));
}

TEST(PresentationDocumentReading, PackagePresentationsLoadOnceThroughThePackageReader) {
    // Without a package reader: load with a callback raises, load into the document is quiet.
    DWFPackageContentPresentations oWriting;
    // A callback that ignores every start tag, used only to hit the check for a missing package
    // reader.
    packagetest::StartTags oTags([](const std::string&, const char**) {});
    EXPECT_DWF_THROW(oWriting.load(oTags), DWFIllegalStateException,
                     "If a package reader is not set load cannot be called on the content");
    oWriting.load();
    EXPECT_FALSE(oWriting.isLoaded());

    packagetest::MemoryPackageReader oPackage;
    const std::string zGood =
        "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"p\"><Views><View id=\"v\"><Nodes>"
        "<Node id=\"n\"/></Nodes></View></Views></Presentation></Presentations></ContentPresentation>";
    // Dropping the last 30 characters leaves the XML unfinished, so parsing fails with an IO
    // exception.
    oPackage.members["P.presentations.xml"] = zGood.substr(0, zGood.size() - 30);
    DWFPackageContentPresentations oDocument(&oPackage);
    oDocument.parseAttributeList(Attributes{"href", "P.presentations.xml"});

    // A failed load keeps nothing and can be tried again.
    EXPECT_THROW(oDocument.load(), DWFIOException);
    EXPECT_FALSE(oDocument.isLoaded());
    EXPECT_EQ(0u, oDocument.presentationCount());
    EXPECT_EQ(nullptr, oDocument.findNode(S("n")));

    oPackage.members["P.presentations.xml"] = zGood;
    std::vector<std::string> oSeen;
    packagetest::StartTags oCounter([&](const std::string& zName, const char**) { oSeen.push_back(zName); });
    oDocument.load(oCounter);
    // Seven start tags: ContentPresentation, Presentations, Presentation, Views, View, Nodes and
    // Node.
    EXPECT_EQ(7u, oSeen.size());
    // Loading through a callback only reports tags; the document itself stays empty.
    EXPECT_EQ(0u, oDocument.presentationCount());

    class Counting : public DWFContentPresentationReader {
    public:
        int nNodes = 0;
        // Sees each node the reading builds; returning the node unchanged keeps it in the
        // document.
        DWFContentPresentationNode* provideNode(DWFContentPresentationNode* p) override {
            ++nNodes;
            return p;
        }
    } oFilter;
    const int nBefore = oPackage.extractions;
    oDocument.load(&oFilter);
    EXPECT_TRUE(oDocument.isLoaded());
    EXPECT_EQ(1, oFilter.nNodes);
    EXPECT_EQ("Pp{Vv[Nn]}", outline(oDocument));
    oDocument.load();
    // The plain load after a successful one extracts nothing, so the count rose only by the
    // filtered load.
    EXPECT_EQ(nBefore + 1, oPackage.extractions);

    // A member the package does not have.
    DWFPackageContentPresentations oMissing(&oPackage);
    oMissing.parseAttributeList(Attributes{"href", "nowhere.xml"});
    // Both load forms raise the same exception when the member named by href is absent.
    EXPECT_THROW(oMissing.load(), DWFDoesNotExistException);
    EXPECT_THROW(oMissing.load(oTags), DWFDoesNotExistException);
}
