// Presentation documents read by the presentation reader: parsed into a presentation
// resource (twice, so a reader left mid-way must read the second time as the first), its
// indexes walked and the document written back; then loaded into package-level
// presentations from a package in memory, through a filter, and written again.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationReader.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// A package reader whose extract returns a new stream over the same bytes whatever name is asked
// for, and which reports a zero-length password.
class OnePart : public DWFPackageReader {
public:
    explicit OnePart(const std::string& zBytes) : _zBytes(zBytes) {}
    // Each call allocates a new stream over the held copy, so the bytes stay valid for as long as
    // this object lives.
    DWFInputStream* extract(const DWFString&, bool) override {
        return new DWFBufferInputStream(_zBytes.data(), _zBytes.size(), false);
    }
    std::size_t getPackagePassword(DWFString&) override { return 0; }

private:
    // A copy of the input, owned here, so every stream handed out reads from memory this object
    // keeps.
    std::string _zBytes;
};

// A filter that relabels every node it sees, so the hand-over path runs through it.
class Relabel : public DWFContentPresentationReader {
public:
    // Returns the same node it was given, after replacing its label with "seen".
    DWFContentPresentationNode* provideNode(DWFContentPresentationNode* pNode) override {
        pNode->setLabel(DWFString("seen"));
        return pNode;
    }
};

// Writes the document in presentation form into a memory buffer that is thrown away.
void writeBack(DWFXMLSerializable& rDocument) {
    DWFUUID oIds;
    DWFBufferOutputStream oMemory(256, -1);
    DWFXMLSerializer oSerializer(oIds);
    oSerializer.attach(oMemory);
    rDocument.serializeXML(oSerializer, DWFXMLSerializable::ePresentation);
    oSerializer.detach();
}

// Every node the iterator yields must be found again by its ID, or the process traps. The seed
// gives two nodes the id n, so a repeated id must still resolve to some node.
void walk(DWFContentPresentationDocument& rDocument) {
    std::unique_ptr<DWFContentPresentationDocument::tNodeIterator> pNodes(rDocument.getNodes());
    for (; pNodes->valid(); pNodes->next()) {
        DWFContentPresentationNode* pNode = pNodes->get();
        if (rDocument.findNode(pNode->getID()) == nullptr) {
            __builtin_trap();
        }
        // A children iterator is created and destroyed without being read.
        std::unique_ptr<DWFContentPresentationNode::tNodeIterator> pChildren(pNode->getChildren());
    }
    // Looks up view "v", the id the seed uses. The result is not used.
    rDocument.findView(DWFString("v"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string zInput(reinterpret_cast<const char*>(pData), nSize);

    DWFContentPresentationResource oResource(static_cast<DWFPackageReader*>(nullptr));
    // One resource is parsed twice from fresh streams over the same copy. walk runs after each
    // pass, even one that threw, so it checks whatever index state the parse left behind.
    for (int nPass = 0; nPass < 2; ++nPass) {
        DWFBufferInputStream oStream(zInput.data(), zInput.size(), false);
        try {
            DWFPackageContentPresentations::_parseDocument(oStream, oResource);
        } catch (const DWFException&) {
        }
        walk(oResource);
    }
    try {
        writeBack(oResource);
    } catch (const DWFException&) {
    }

    // From here on, the same bytes are served as the only part of a package held in memory.
    OnePart oPackage(zInput);
    DWFPackageContentPresentations oPresentations(&oPackage);
    Relabel oFilter;
    // The first load goes through the relabelling filter and the second through none, both into
    // the same presentations object.
    for (int nPass = 0; nPass < 2; ++nPass) {
        try {
            oPresentations.load(nPass == 0 ? &oFilter : nullptr);
        } catch (const DWFException&) {
        }
    }
    // walk runs once, after both loads, whether or not they threw.
    walk(oPresentations);
    try {
        writeBack(oPresentations);
    } catch (const DWFException&) {
    }
    return 0;
}

// The seed has two presentations with id p, two nodes with id n, a model scene with many scene
// elements, and a view with id v for walk to look up.
std::vector<std::string> FuzzSeeds() {
    return {
        "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"p\" label=\"P\"><Views>"
        "<View id=\"v\" setId=\"s\" useDefaultPropertyIfMissing=\"false\" hidden=\"true\"><PropertyReferences>"
        "<PropertyReference id=\"q\" setId=\"s\" name=\"Mass\" category=\"C\" label=\"L\"/></PropertyReferences>"
        "<Nodes><Node id=\"n\" exclusivity=\"true\" defaultIconURI=\"i\"><Nodes><ReferenceNode "
        "contentElementRefs=\"e \" resourceURI=\"resource=r\" uri=\"u\" id=\"r\"><PropertyReferenceURIs>"
        "<PropertyReferenceURI propertyReferenceID=\"q\" uri=\"x\"/></PropertyReferenceURIs></ReferenceNode>"
        "<Node id=\"n\"/></Nodes></Node><ModelViewNode xmlns:ns=\"urn:ns\" resetFlags=\"5\" id=\"m\"><ModelScene>"
        "<Camera positionX=\"1\" positionY=\"2\" projectionType=\"Perspective\" smoothTransition=\"true\"/>"
        "<InstanceAttributes id=\"i\"><InstanceVisibility state=\"off\"/><InstanceTransparency state=\"on\"/>"
        "<GeometricVariation index=\"2\"/><AttributeLock type=\"Color\"/><Color mask=\"1\" gloss=\"0.5\">"
        "<Channels><Channel type=\"diffuse\" red=\"1\" green=\"0\" blue=\"0\"/><Channel type=\"bump\" "
        "name=\"b\"/></Channels><UserAttributes ns:a=\"1\"/></Color><ModellingMatrix elements=\"1 0 0 0 0 1 0 0 "
        "0 0 1 0 0 0 0 1\"/><Visibility mask=\"3\" value=\"1\"/></InstanceAttributes><CuttingPlane count=\"2\">"
        "<Planes><Plane a=\"0\" b=\"0\" c=\"1\" d=\"0\"/><Plane a=\"1\" b=\"0\" c=\"0\" d=\"2\"/></Planes>"
        "</CuttingPlane><DisplayMode mode=\"Edges\"/><InstanceAttributes id=\"i\"><TextureMatrix elements=\"1\"/>"
        "<AttributeUnlock type=\"Visibility\"/></InstanceAttributes></ModelScene></ModelViewNode></Nodes></View>"
        "</Views></Presentation><Presentation id=\"p\"><Views><View id=\"v\"/></Views></Presentation>"
        "</Presentations></ContentPresentation>",
    };
}
