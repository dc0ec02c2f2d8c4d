#pragma once
// DWFContentPresentationNode: a node of a view's tree, with its child nodes.
#include <memory>

#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/ContentPresentationNodeContainer.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFResource;
class DWFSection;

// A plain node: an id, a label, the exclusivity and hidden flags and three icons (default,
// active, expanded). Each icon is a URI text or, when the text is empty, a resource (and
// optionally a section) from which the URI is built the first time the node is written.
// The child nodes are owned. Resources and sections are never owned and must outlive the
// node while it can be written.
class DWFContentPresentationNode : public DWFContentPresentationNodeContainer,
                                   public Ostrel::DWFXMLBuildable,
                                   public DWFXMLSerializable {
public:
    // Note the order: the label first, the id second.
    explicit DWFContentPresentationNode(const Ostrel::DWFString& zLabel = Ostrel::DWFString(),
                                        const Ostrel::DWFString& zId = Ostrel::DWFString());
    ~DWFContentPresentationNode() override {}

    // DWFInvalidArgumentException "A null id cannot be assigned to a content presentation
    // node" for an empty id; the old id stays.
    virtual void setID(const Ostrel::DWFString& zId);
    virtual const Ostrel::DWFString& getID() const { return _zId; }
    virtual void setLabel(const Ostrel::DWFString& zLabel) { _zLabel = zLabel; }
    virtual const Ostrel::DWFString& getLabel() const { return _zLabel; }

    // The icon sources: the one-argument forms leave the section as it was; neither form
    // touches the URI text, which wins over the resource when it is not empty.
    virtual void setDefaultIconResource(DWFResource* pResource) { _icon(eDefault).pResource = pResource; }
    virtual void setDefaultIconResource(DWFResource* pResource, DWFSection* pSection);
    virtual void setDefaultIconURI(const Ostrel::DWFString& zURI) { _icon(eDefault).zURI = zURI; }
    virtual const Ostrel::DWFString& getDefaultIconURI() const { return _iconURI(eDefault); }
    virtual void setActiveIconResource(DWFResource* pResource) { _icon(eActive).pResource = pResource; }
    virtual void setActiveIconResource(DWFResource* pResource, DWFSection* pSection);
    virtual void setActiveIconURI(const Ostrel::DWFString& zURI) { _icon(eActive).zURI = zURI; }
    virtual const Ostrel::DWFString& getActiveIconURI() const { return _iconURI(eActive); }
    virtual void setExpandedIconResource(DWFResource* pResource) { _icon(eExpanded).pResource = pResource; }
    virtual void setExpandedIconResource(DWFResource* pResource, DWFSection* pSection);
    virtual void setExpandedIconURI(const Ostrel::DWFString& zURI) { _icon(eExpanded).zURI = zURI; }
    virtual const Ostrel::DWFString& getExpandedIconURI() const { return _iconURI(eExpanded); }

    // The same as addNode, getNodes and removeNode.
    virtual void addChild(DWFContentPresentationNode* pNode) { addNode(pNode); }
    virtual tNodeIterator* getChildren() { return getNodes(); }
    virtual void removeChild(DWFContentPresentationNode* pNode, bool bDelete) { removeNode(pNode, bDelete); }

    virtual void setExclusivity(bool bExclusivity) { _bExclusivity = bExclusivity; }
    virtual bool getExclusivity() const { return _bExclusivity; }
    virtual void setHidden(bool bHidden) { _bHidden = bHidden; }
    virtual bool getHidden() const { return _bHidden; }
    // The view or node holding this node, or null.
    virtual DWFContentPresentationNodeContainer* getContainer() const { return _pContainer; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "id", "label", "hidden" and "exclusivity" (each exactly "true"), and the three icon
    // URIs; exact names, first occurrence. DWFInvalidArgumentException "No attributes
    // provided" for null, and setID's failure.
    void parseAttributeList(const char** ppAttributeList) override;

    // Presentation form: "Node" (not opened with eElementOpen) with its attributes and
    // "Nodes"; an empty id and empty icon URIs with a resource are filled in and kept. Any
    // other form is handed to the children unchanged. The subtree is walked with a stack of
    // its own (not one call per level), so any depth can be written; the kinds of node differ
    // only in the parts written around the child list (the hooks below).
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

protected:
    // Presentation form: what comes before the child list (opening the element unless
    // eElementOpen is set) and what comes after it (closing what the head opened). The
    // children are written with eElementOpen taken off.
    virtual void _serializeHead(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);
    virtual void _serializeTail(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);
    // What one walk finds once for every node of the tree: the resource holding the tree.
    struct _tWalk {
        const DWFContentPresentationNode* pRoot = nullptr;
        bool bOwnerFound = false;
        DWFResource* pOwner = nullptr;
        DWFResource* owningResource();
    };
    // Any other form: the node's own part before its children are handed the call; false when
    // the children are not to be visited.
    virtual bool _serializeOtherForm(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags, _tWalk& rWalk);

    // The node's own attributes ("id" to the icons), into an element the caller opened.
    void _serializeNodeAttributes(Ostrel::DWFXMLSerializer& rSerializer);

    // Fills rURI from a resource (and section): "section=<name>&resource=<object id>" or
    // "resource=<object id>", giving the section a name and the resource an object id from
    // the serializer when they have none. Without a resource rURI is emptied.
    static void _buildResourceURI(Ostrel::DWFXMLSerializer& rSerializer, DWFResource* pResource,
                                  DWFSection* pSection, Ostrel::DWFString& rURI);

    // The resource whose presentation document holds this node (through the views and
    // presentations above it), or null when a link is missing or of another kind.
    DWFResource* _findOwningResource() const;

private:
    friend class DWFContentPresentationNodeContainer;

    enum teIcon { eDefault = 0, eActive = 1, eExpanded = 2 };
    struct _tIcon {
        Ostrel::DWFString zURI;
        DWFResource* pResource = nullptr;
        DWFSection* pSection = nullptr;
    };

    Ostrel::DWFString _zId;
    Ostrel::DWFString _zLabel;
    bool _bExclusivity;
    bool _bHidden;
    // Made by the first icon set: most nodes (every node of a large model's navigation tree)
    // have none, and three empty icons would take a third of such a node.
    std::unique_ptr<_tIcon[]> _pIcons;

    _tIcon& _icon(teIcon eIcon);
    const Ostrel::DWFString& _iconURI(teIcon eIcon) const;
    DWFContentPresentationNodeContainer* _pContainer;
};

}  // namespace Parvane
