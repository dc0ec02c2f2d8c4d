#pragma once
// DWFContentPresentationReferenceNode: a node standing for a content element.
#include <memory>
#include <utility>
#include <vector>

#include "dwf/presentation/ContentPresentationNode.h"
#include "ostrel/SkipList.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFContentElement;
class DWFPropertyReference;

// A node that points at a content element (written as "contentElementRefs"), at a related
// resource (written as "resourceURI", built from the resource when the text is empty), at a
// further URI, and that records a URI per property reference, by reference object or by
// reference id. The element, resource, section and property references are not owned and
// must outlive the node while it can be written.
class DWFContentPresentationReferenceNode : public DWFContentPresentationNode {
public:
    // Note the order: the label first, the id second.
    explicit DWFContentPresentationReferenceNode(const Ostrel::DWFString& zLabel = Ostrel::DWFString(),
                                                 const Ostrel::DWFString& zId = Ostrel::DWFString());
    ~DWFContentPresentationReferenceNode() override {}

    // Records the element and takes its id as contentElementRefs.
    virtual void setContentElement(DWFContentElement* pElement);
    virtual const Ostrel::DWFString& getContentElementRefs() const { return _zContentElementRefs; }
    // The element recorded by setContentElement, or null (also after parsing).
    DWFContentElement* getContentElement() const { return _pContentElement; }
    // Sets the text and forgets the resource; the section stays.
    virtual void setResourceURI(const Ostrel::DWFString& zURI);
    // Records the resource (and section) and empties the text; the one-argument form leaves
    // the section as it was.
    virtual void setResource(DWFResource* pResource);
    virtual void setResource(DWFResource* pResource, DWFSection* pSection);
    // The current text; filled from the resource only when the node is written.
    virtual const Ostrel::DWFString& getResourceURI() const {
        return _pLinks ? _pLinks->zResourceURI : Ostrel::DWFString::Empty();
    }
    // Records zURI under a property reference id, or under a property reference object (which
    // must outlive the node); a key recorded before gets the new URI.
    // DWFInvalidArgumentException "URI cannot be a null string" for an empty URI.
    virtual void setPropertyReferenceURI(const Ostrel::DWFString& zPropertyReferenceID, const Ostrel::DWFString& zURI);
    virtual void setPropertyReferenceURI(DWFPropertyReference* pReference, const Ostrel::DWFString& zURI);
    // The URI recorded for the reference object, else for its id, else the empty text.
    virtual const Ostrel::DWFString& getPropertyReferenceURI(DWFPropertyReference* pReference) const;
    virtual void setURI(const Ostrel::DWFString& zURI) { _links().zURI = zURI; }
    virtual const Ostrel::DWFString& getURI() const { return _pLinks ? _pLinks->zURI : Ostrel::DWFString::Empty(); }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // The node's attributes, then "contentElementRefs" (text only, no element), "resourceURI"
    // and "uri"; exact names, first occurrence.
    void parseAttributeList(const char** ppAttributeList) override;

protected:
    // The node's walk writes it through these hooks. Presentation form: "ReferenceNode" with
    // contentElementRefs, resourceURI, uri, then the node's attributes, "Nodes" and
    // "PropertyReferenceURIs" (entries by object in the order recorded, then by id in
    // ascending order). With eElementOpen as well only the attributes and "Nodes", into the
    // caller's element. Descriptor form: adds the content id of the element's document to the
    // resource holding this node, then visits the children. Any other form writes nothing.
    void _serializeHead(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    void _serializeTail(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    bool _serializeOtherForm(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags, _tWalk& rWalk) override;

    // "contentElementRefs", "resourceURI" and "uri", each when not empty.
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer);

private:
    DWFContentElement* _pContentElement;
    Ostrel::DWFString _zContentElementRefs;
    // What a node refers to besides its content element, made by the first one set: the
    // nodes of a large model's navigation tree refer to their element only.
    struct _tLinks {
        Ostrel::DWFString zResourceURI;
        DWFResource* pResource = nullptr;
        DWFSection* pSection = nullptr;
        Ostrel::DWFString zURI;
        // Kept in the order recorded, so the written order does not depend on addresses.
        std::vector<std::pair<DWFPropertyReference*, Ostrel::DWFString> > oURIsByReference;
        Ostrel::DWFStringKeySkipList<Ostrel::DWFString> oURIsByID;
    };
    std::unique_ptr<_tLinks> _pLinks;

    _tLinks& _links() {
        if (!_pLinks) {
            _pLinks.reset(new _tLinks);
        }
        return *_pLinks;
    }
};

}  // namespace Parvane
