// Presentations, views, property references and nodes built from the attributes of parsed
// elements, nested as a presentation document nests them, then written back as the
// document, in the descriptor pass and as each model view node's scene.
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PropertyReference.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Builds a presentation tree from start and end tags. A Presentation becomes the current one, and
// a View attaches to the current presentation. A PropertyReference attaches to the current view. A
// node element attaches to the innermost open node that was built, or else to the view. finish
// then writes the whole resource.
class Builder : public DWFXMLCallback {
public:
    // One resource holds every presentation parsed from the input.
    Builder() : _oResource(DWFString("content presentation")) {}

    void notifyStartElement(const char* zName, const char** ppAttributes) override {
        try {
            // Names are compared whole, with no prefix removed, so a prefixed element matches none
            // of these branches.
            if (std::strcmp(zName, "Presentation") == 0) {
                std::unique_ptr<DWFContentPresentation> p(new DWFContentPresentation);
                p->parseAttributeList(ppAttributes);
                _pPresentation = p.get();
                _oResource.addPresentation(p.release(), true);
                // A new presentation clears the current view and the open nodes, so later nodes
                // cannot attach to a view of the earlier presentation.
                _pView = nullptr;
                _oNodes.clear();
            } else if (std::strcmp(zName, "View") == 0 && _pPresentation != nullptr) {
                std::unique_ptr<DWFContentPresentationView> p(new DWFContentPresentationView);
                p->parseAttributeList(ppAttributes);
                _pView = p.get();
                _pPresentation->addView(p.release());
                // The open node stack is cleared so the new view's nodes start at its top level.
                _oNodes.clear();
            } else if (std::strcmp(zName, "PropertyReference") == 0 && _pView != nullptr) {
                std::unique_ptr<DWFPropertyReference> p(new DWFPropertyReference);
                p->parseAttributeList(ppAttributes);
                _pView->addPropertyReference(p.release());
            } else if (_pView != nullptr && (std::strcmp(zName, "Node") == 0 || std::strcmp(zName, "ReferenceNode") == 0 ||
                                             std::strcmp(zName, "ModelViewNode") == 0)) {
                std::unique_ptr<DWFContentPresentationNode> p;
                // The first letter tells the three accepted names apart: N is Node, R is
                // ReferenceNode, and anything else is ModelViewNode.
                if (zName[0] == 'N') {
                    p.reset(new DWFContentPresentationNode);
                } else if (zName[0] == 'R') {
                    p.reset(new DWFContentPresentationReferenceNode);
                } else {
                    p.reset(new DWFContentPresentationModelViewNode);
                }
                p->parseAttributeList(ppAttributes);
                DWFContentPresentationNode* pNode = p.get();
                DWFContentPresentationNode* pParent = nullptr;
                // Null entries mark node elements that were dropped. The parent is the last
                // non-null entry, so a child of a dropped node attaches to the nearest kept
                // ancestor. For example, the stack [A, null] gives parent A, and [null] gives no
                // parent, so the node goes to the view.
                for (DWFContentPresentationNode* pOpen : _oNodes) {
                    if (pOpen != nullptr) pParent = pOpen;
                }
                if (pParent == nullptr) {
                    _pView->addNode(p.release());
                } else {
                    pParent->addChild(p.release());
                }
                _oNodes.push_back(pNode);
                // Only model view nodes get these calls. Their arguments reuse values just parsed
                // from the node itself.
                if (DWFContentPresentationModelViewNode* pScene = dynamic_cast<DWFContentPresentationModelViewNode*>(pNode)) {
                    // A few scene changes, so the scene writer runs over what was read.
                    pScene->setCurrentInstanceID(pNode->getID());
                    pScene->setVisibility(pNode->getHidden());
                    pScene->setCamera(W3DCamera(), pNode->getExclusivity());
                }
                // Returning here skips the null push below, which is meant only for node elements
                // that produced no node.
                return;
            }
        } catch (const DWFException&) {
            // Refused input: the element is dropped.
        }
        // A node element that was not built, because there was no current view or its attributes
        // were refused, still pushes null so that its end tag has an entry to pop.
        if (_bInNode(zName)) {
            _oNodes.push_back(nullptr);
        }
    }
    void notifyEndElement(const char* zName) override {
        // Only node names push and pop. The empty check covers an end tag with no entry, such as
        // one after a View or Presentation cleared the stack.
        if (_bInNode(zName) && !_oNodes.empty()) {
            _oNodes.pop_back();
        }
    }
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // The resource is written in presentation form and then in descriptor form. The input stream
    // is requested only so the code that produces it runs, and it is deleted unread.
    void finish() {
        _write(DWFXMLSerializable::ePresentation);
        _write(DWFXMLSerializable::eDescriptor | DWFXMLSerializable::eEModelSection);
        delete _oResource.getInputStream();
    }

private:
    // These must be the same three names the node branch accepts, or pushes and pops would stop
    // pairing up.
    static bool _bInNode(const char* zName) {
        return std::strcmp(zName, "Node") == 0 || std::strcmp(zName, "ReferenceNode") == 0 ||
               std::strcmp(zName, "ModelViewNode") == 0;
    }
    void _write(unsigned int nFlags) {
        DWFBufferOutputStream oMemory(256, -1);
        DWFUUID oIds;
        DWFXMLSerializer oSerializer(oIds);
        oSerializer.attach(oMemory);
        _oResource.serializeXML(oSerializer, nFlags);
        oSerializer.detach();
    }

    DWFContentPresentationResource _oResource;
    DWFContentPresentation* _pPresentation = nullptr;
    DWFContentPresentationView* _pView = nullptr;
    // Open node elements in document order. A null entry marks a node element that produced no
    // node.
    std::vector<DWFContentPresentationNode*> _oNodes;
};

}  // namespace

// The seed repeats PropertyReference id R and node id A. It gives resetFlags a value above
// 4294967295, the 32-bit limit. This builder ignores the ModelScene and Camera elements.
std::vector<std::string> FuzzSeeds() {
    return {
        "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"P\" label=\"p\"><Views>"
        "<View id=\"V\" setId=\"S\" schemaId=\"C\" useDefaultPropertyIfMissing=\"true\" hidden=\"true\">"
        "<PropertyReferences><PropertyReference id=\"R\" setId=\"S\" name=\"n\" category=\"c\" label=\"l\"/>"
        "<PropertyReference id=\"R\" name=\"m\"/></PropertyReferences><Nodes>"
        "<ReferenceNode contentElementRefs=\"E\" resourceURI=\"resource=x\" uri=\"u\" id=\"A\" label=\"a\" "
        "exclusivity=\"true\" defaultIconURI=\"d\"><Nodes><Node id=\"B\"/><Node id=\"A\"/></Nodes>"
        "<PropertyReferenceURIs><PropertyReferenceURI propertyReferenceID=\"R\" uri=\"v\"/></PropertyReferenceURIs>"
        "</ReferenceNode><ModelViewNode xmlns:ns=\"urn:x\" resetFlags=\"99999999999\" id=\"M\" hidden=\"true\">"
        "<ModelScene><Camera positionX=\"1\"/></ModelScene></ModelViewNode></Nodes></View></Views></Presentation>"
        "</Presentations></ContentPresentation>",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    Builder oBuilder;
    DWFBufferInputStream oStream(pData, nSize);
    DWFXMLParser oParser(&oBuilder);
    try {
        oParser.parseDocument(oStream);
    } catch (const DWFException&) {
    }
    try {
        oBuilder.finish();
    } catch (const DWFException&) {
    }
    return 0;
}
