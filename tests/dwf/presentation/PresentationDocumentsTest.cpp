// Presentation documents: the navigation presentation as the importer builds it, the
// presentation resource's stream and descriptor element, and the package-level document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PresentationTestSupport.h"
#include "ostrel/BufferInputStream.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Object.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "dwf/presentation/PropertyReference.h"

using namespace Parvane;
using namespace Ostrel;
using presentationtest::CommaLocale;
using presentationtest::expectWellFormed;
using presentationtest::utf8;
using presentationtest::write;

namespace {

const unsigned int kPresentation = DWFXMLSerializable::ePresentation;

std::string readAll(DWFInputStream* pStream) {
    std::unique_ptr<DWFInputStream> oStream(pStream);
    std::string zBytes;
    char aBuffer[4096];
    for (;;) {
        const std::size_t n = oStream->read(aBuffer, sizeof(aBuffer));
        if (n == 0) break;
        zBytes.append(aBuffer, n);
    }
    return zBytes;
}

// The navigation presentation of a published model: one view, one reference node per
// object hung under its parent object's node, each linked to its element and labelled
// with the element's label, plus property references on the view. Ids are given when
// bFixedIds is set (so the text can be pinned); the importer leaves them empty.
struct NavigationModel {
    DWFContentManager oManager;
    DWFContent* pContent = nullptr;
    std::unique_ptr<DWFContentPresentationResource> pResource;

    explicit NavigationModel(bool bFixedIds) {
        pContent = oManager.addContent(DWFString("C0000000-0000-0000-0000-000000000001"));
        DWFEntity* pEntity = pContent->addEntity(nullptr, DWFString("ent"));
        DWFObject* pAssembly = pContent->addObject(pEntity, nullptr, DWFString("objA"));
        pAssembly->setLabel(DWFString("Assembly & Co"));
        DWFObject* pPart = pContent->addObject(pEntity, pAssembly, DWFString("objP"));
        pPart->setLabel(DWFString(u"Pi\u00e8ce"));
        DWFObject* pBolt = pContent->addObject(pEntity, pAssembly, DWFString("objB"));
        pBolt->setLabel(DWFString("Bolt"));

        pResource.reset(new DWFContentPresentationResource(DWFString("content presentation")));
        DWFContentPresentation* pPresentation =
            new DWFContentPresentation(DWFString(), DWFString("mnbIKdssFUOrLj3K7vZWHg"));
        DWFContentPresentationView* pView =
            new DWFContentPresentationView(DWFString(), bFixedIds ? DWFString("view1") : DWFString());
        pPresentation->addView(pView);
        pResource->addPresentation(pPresentation, true);

        DWFPropertyReference* pMass = new DWFPropertyReference(bFixedIds ? DWFString("pr1") : DWFString());
        pMass->setReferenceWithSetID(DWFString("set1"), DWFString("Mass"), DWFString("Physical"), DWFString("Mass"));
        pView->addPropertyReference(pMass);

        auto node = [&](DWFObject* pObject, const char* zId) {
            DWFContentPresentationReferenceNode* pNode = new DWFContentPresentationReferenceNode(
                DWFString(), bFixedIds ? DWFString(zId) : DWFString());
            pNode->setContentElement(pObject);
            pNode->setLabel(pObject->getLabel());
            return pNode;
        };
        DWFContentPresentationReferenceNode* pTop = node(pAssembly, "n1");
        pView->addNode(pTop);
        pTop->addChild(node(pPart, "n2"));
        pTop->addChild(node(pBolt, "n3"));
    }
};

}  // namespace

TEST(PresentationDocuments, NavigationPresentationIsPinnedAndWellFormed) {
    NavigationModel oModel(true);
    const std::string zDocument = write(*oModel.pResource, kPresentation);
    EXPECT_EQ(
        "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"mnbIKdssFUOrLj3K7vZWHg\"><Views>"
        "<View id=\"view1\"><PropertyReferences><PropertyReference id=\"pr1\" setId=\"set1\" name=\"Mass\" "
        "category=\"Physical\" label=\"Mass\"/></PropertyReferences><Nodes><ReferenceNode contentElementRefs=\"objA\" "
        "id=\"n1\" label=\"Assembly &amp; Co\"><Nodes><ReferenceNode contentElementRefs=\"objP\" id=\"n2\" "
        "label=\"Pi&#x00E8;ce\"/><ReferenceNode contentElementRefs=\"objB\" id=\"n3\" label=\"Bolt\"/></Nodes>"
        "</ReferenceNode></Nodes></View></Views></Presentation></Presentations></ContentPresentation>",
        zDocument);
    expectWellFormed(zDocument);
}

TEST(PresentationDocuments, ImporterNavigationPresentationStreamIsWellFormedAndLocaleIndependent) {
    // As the importer builds it: no ids given, so the first write fills them in.
    NavigationModel oModel(false);
    const std::string zStream = readAll(oModel.pResource->getInputStream());
    ASSERT_EQ(0u, zStream.find("<ContentPresentation version=\"1.0\"><Presentations>"));
    expectWellFormed(zStream);
    // Every node, view and reference now has an id; the document reads the same again.
    EXPECT_EQ(zStream, write(*oModel.pResource, kPresentation));
    // A second stream writes the document again, also under a decimal-comma locale.
    CommaLocale oComma;
    if (!oComma.ok()) {
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    }
    EXPECT_EQ(zStream, readAll(oModel.pResource->getInputStream()));
}

TEST(PresentationDocuments, ResourceStreams) {
    // Without presentations the resource gives what it was handed, or nothing.
    DWFContentPresentationResource oEmpty(DWFString("content presentation"));
    EXPECT_EQ(nullptr, oEmpty.getInputStream());
    EXPECT_EQ(std::string("text/xml"), utf8(oEmpty.mime()));

    // A stream handed to a resource with presentations gives way to the document once, and
    // is then the answer of the next request.
    NavigationModel oModel(true);
    const char aHanded[] = "handed";
    oModel.pResource->setInputStream(new DWFBufferInputStream(aHanded, 6, false), 6);
    const std::string zFirst = readAll(oModel.pResource->getInputStream());
    EXPECT_EQ(0u, zFirst.find("<ContentPresentation"));
    oModel.pResource->setInputStream(new DWFBufferInputStream(aHanded, 6, false), 6);
    EXPECT_EQ("handed", readAll(oModel.pResource->getInputStream()));

    // The bytes of a stream stay whole after the resource has gone.
    std::unique_ptr<DWFInputStream> pStream;
    {
        NavigationModel oOther(true);
        pStream.reset(oOther.pResource->getInputStream());
    }
    EXPECT_EQ(zFirst, readAll(pStream.release()));
}

TEST(PresentationDocuments, DescriptorListsEachContentOnceAndEndsOnlyItsOwnElement) {
    NavigationModel oModel(true);
    DWFContent* pSecond = oModel.oManager.addContent(DWFString("C0000000-0000-0000-0000-000000000002"));
    DWFObject* pOther = pSecond->addObject(pSecond->addEntity(nullptr, DWFString("e2")), nullptr, DWFString("o2"));
    DWFContentPresentation* pExtra = new DWFContentPresentation(DWFString("extra"), DWFString("P2"));
    DWFContentPresentationView* pView = new DWFContentPresentationView(DWFString(), DWFString("V2"));
    pExtra->addView(pView);
    for (int i = 0; i < 2; ++i) {
        DWFContentPresentationReferenceNode* pNode = new DWFContentPresentationReferenceNode();
        pNode->setContentElement(pOther);
        pView->addNode(pNode);
    }
    // A node whose element reference was only read carries no content id.
    DWFContentPresentationReferenceNode* pRead = new DWFContentPresentationReferenceNode();
    pRead->parseAttributeList(presentationtest::Attributes({"contentElementRefs", "zzz"}));
    pView->addNode(pRead);
    oModel.pResource->addPresentation(pExtra, true);
    oModel.pResource->setObjectID(DWFString("res1"));

    const unsigned int kDescriptor = DWFXMLSerializable::eDescriptor | DWFXMLSerializable::eEModelSection;
    const std::string zDescriptor = write(*oModel.pResource, kDescriptor);
    // The size is that of the document the resource stores.
    const std::string zSize = std::to_string(write(*oModel.pResource, kPresentation).size());
    EXPECT_EQ("<eModel:ContentPresentationResource role=\"content presentation\" mime=\"text/xml\" size=\"" + zSize +
              "\" objectId=\"res1\" contentIds=\"C0000000-0000-0000-0000-000000000001 C0000000-0000-0000-0000-000000000002 \"/>",
              zDescriptor);
    EXPECT_EQ(zDescriptor, write(*oModel.pResource, kDescriptor));

    // With the element opened by the caller, the caller's element is the one that ends.
    EXPECT_EQ("<outer><inner role=\"content presentation\" mime=\"text/xml\" size=\"" + zSize +
                  "\" objectId=\"res1\" contentIds=\""
              "C0000000-0000-0000-0000-000000000001 C0000000-0000-0000-0000-000000000002 \"/></outer>",
              packagetest::serialize([&](DWFXMLSerializer& rSerializer) {
                  rSerializer.startElement(DWFString("outer"));
                  rSerializer.startElement(DWFString("inner"));
                  oModel.pResource->serializeXML(rSerializer, kDescriptor | DWFXMLSerializable::eElementOpen);
                  rSerializer.endElement();
                  rSerializer.endElement();
              }));
}

TEST(PresentationDocuments, PackagePresentations) {
    DWFPackageContentPresentations oPackage;
    // Empty: nothing in the manifest and no document.
    EXPECT_EQ("", write(oPackage, DWFXMLSerializable::eManifest));
    EXPECT_TRUE(oPackage.href().empty());

    oPackage.addPresentation(new DWFContentPresentation(DWFString("p"), DWFString("P")), true);
    const std::string zFirst = write(oPackage, DWFXMLSerializable::eManifest);
    const std::string zFirstHRef = utf8(oPackage.href());
    const std::string zSecond = write(oPackage, DWFXMLSerializable::eManifest);
    EXPECT_NE(zFirstHRef, utf8(oPackage.href()));
    EXPECT_EQ("<dwf:Presentations href=\"" + utf8(oPackage.href()) + "\"/>", zSecond);
    EXPECT_EQ(22u + std::string(".presentations.xml").size(), oPackage.href().chars());
    EXPECT_NE(std::string::npos, zFirstHRef.find(".presentations.xml"));
    EXPECT_EQ("<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"P\" label=\"p\"/>"
              "</Presentations></ContentPresentation>",
              write(oPackage, DWFXMLSerializable::ePresentation));
    EXPECT_EQ("", write(oPackage, 0));

    DWFPackageContentPresentations oRead;
    oRead.parseAttributeList(presentationtest::Attributes({"dwf:href", "a.presentations.xml", "href", "b"}));
    EXPECT_EQ(std::string("a.presentations.xml"), utf8(oRead.href()));

    oPackage.addNamespace(DWFString("ns"), DWFString("urn:ns"));
    EXPECT_DWF_THROW(oPackage.addNamespace(DWFString("ns"), DWFString("urn:other")), DWFUnexpectedException,
                     "This namespace has already been defined.");
    DWFContentPresentationResource oResource(DWFString("content presentation"));
    oResource.addNamespace(DWFString("ns"), DWFString("urn:ns"));
    EXPECT_DWF_THROW(oResource.addNamespace(DWFString("ns"), DWFString("urn:other")), DWFUnexpectedException,
                     "This namespace has already been defined.");
}
