/*
 * Implements a presentation-tree node that reads its own attributes from an XML attribute list,
 * keeps up to three icons, and writes itself together with its whole subtree. serializeXML walks
 * the children with an explicit stack, reading them through the container's _nodeCount and
 * _nodeAt. In presentation form it calls the virtual _serializeHead and _serializeTail around each
 * child list; in any other form it calls _serializeOtherForm, which can prune a subtree. At write
 * time, an icon whose URI text is empty but which has a resource gets its URI from
 * _buildResourceURI. A _tWalk caches, for one walk, the owning resource that _findOwningResource
 * finds by climbing container links.
 */
#include "dwf/presentation/ContentPresentationNode.h"

#include <set>
#include <vector>

#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/WorkCheck.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationContainer.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "dwf/presentation/utility/ListWriter.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {
typedef DWFXMLVocabulary::Attribute A;
}

// The id is not checked here, unlike in setID, so a node can start with an empty id;
// _serializeNodeAttributes later gives it a serializer UUID.
DWFContentPresentationNode::DWFContentPresentationNode(const DWFString& zLabel, const DWFString& zId)
    : _zId(zId), _zLabel(zLabel), _bExclusivity(false), _bHidden(false), _pContainer(nullptr) {}

// All three slots are allocated on the first access of any kind, even a setter given a null
// resource. teIcon values 0 to 2 index the array of three.
DWFContentPresentationNode::_tIcon& DWFContentPresentationNode::_icon(teIcon eIcon) {
    if (!_pIcons) {
        _pIcons.reset(new _tIcon[3]);
    }
    return _pIcons[eIcon];
}

// Reading an icon never allocates, so a node without icons stays small. The URI built from a
// resource only shows up here after the node has been written.
const DWFString& DWFContentPresentationNode::_iconURI(teIcon eIcon) const {
    return _pIcons ? _pIcons[eIcon].zURI : DWFString::Empty();
}

void DWFContentPresentationNode::setID(const DWFString& zId) {
    if (zId.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A null id cannot be assigned to a content presentation node",
                     "Parvane::DWFContentPresentationNode::setID");
    }
    _zId = zId;
}

void DWFContentPresentationNode::setDefaultIconResource(DWFResource* pResource, DWFSection* pSection) {
    _tIcon& rIcon = _icon(eDefault);
    rIcon.pResource = pResource;
    rIcon.pSection = pSection;
}

void DWFContentPresentationNode::setActiveIconResource(DWFResource* pResource, DWFSection* pSection) {
    _tIcon& rIcon = _icon(eActive);
    rIcon.pResource = pResource;
    rIcon.pSection = pSection;
}

void DWFContentPresentationNode::setExpandedIconResource(DWFResource* pResource, DWFSection* pSection) {
    _tIcon& rIcon = _icon(eExpanded);
    rIcon.pResource = pResource;
    rIcon.pSection = pSection;
}

// The id comes first: an id attribute with empty text makes setID throw before the label, the
// flags or the icons are applied.
void DWFContentPresentationNode::parseAttributeList(const char** ppAttributeList) {
    DWFExactAttributes::require(ppAttributeList, "Parvane::DWFContentPresentationNode::parseAttributeList");
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::id)) {
        setID(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::label)) {
        setLabel(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::hidden)) {
        setHidden(DWFExactAttributes::isTrue(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::exclusivity)) {
        setExclusivity(DWFExactAttributes::isTrue(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::defaultIconURI)) {
        setDefaultIconURI(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::activeIconURI)) {
        setActiveIconURI(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::expandedIconURI)) {
        setExpandedIconURI(DWFString(z));
    }
}

// The naming is permanent: a section without a name is renamed and a resource without an object id
// gets one. Later writes, and other nodes pointing at the same objects, therefore see the same
// values. With section name "s" and object id "r" the result is "section=s&resource=r"; with a
// null section it is "resource=r".
void DWFContentPresentationNode::_buildResourceURI(DWFXMLSerializer& rSerializer, DWFResource* pResource,
                                                   DWFSection* pSection, DWFString& rURI) {
    if (pResource == nullptr) {
        rURI.clear();
        return;
    }
    DWFString zSection;
    if (pSection != nullptr) {
        zSection = pSection->name();
        if (zSection.empty()) {
            pSection->rename(rSerializer.nextUUID(true));
            // The name is read back after the rename, so the URI carries whatever the section
            // actually stored.
            zSection = pSection->name();
        }
    }
    DWFString zObjectID = pResource->objectID();
    if (zObjectID.empty()) {
        pResource->setObjectID(rSerializer.nextUUID(true));
        zObjectID = pResource->objectID();
    }
    DWFString zURI;
    if (!zSection.empty()) {
        zURI.append(u"section=");
        zURI.append(zSection);
        zURI.append(u"&");
    }
    zURI.append(u"resource=");
    zURI.append(zObjectID);
    rURI = zURI;
}

// Node containers are passed through upward. The first container that is not a node must be a
// view, held by a presentation, held by a DWFResource; any other kind at any step gives null.
DWFResource* DWFContentPresentationNode::_findOwningResource() const {
    // The walk follows container links, so a node added under its own descendant cannot
    // send it round for ever.
    std::set<const DWFContentPresentationNodeContainer*> oVisited;
    const DWFContentPresentationNodeContainer* pContainer = _pContainer;
    while (pContainer != nullptr) {
        // insert reports false for a container already seen, which means the links loop, and the
        // walk gives up with null.
        if (!oVisited.insert(pContainer).second) {
            return nullptr;
        }
        if (const DWFContentPresentationNode* pNode = dynamic_cast<const DWFContentPresentationNode*>(pContainer)) {
            pContainer = pNode->getContainer();
            continue;
        }
        const DWFContentPresentationView* pView = dynamic_cast<const DWFContentPresentationView*>(pContainer);
        if (pView == nullptr) {
            return nullptr;
        }
        const DWFContentPresentation* pPresentation = dynamic_cast<const DWFContentPresentation*>(pView->getContainer());
        if (pPresentation == nullptr) {
            return nullptr;
        }
        return dynamic_cast<DWFResource*>(pPresentation->getContainer());
    }
    return nullptr;
}

// For a root with two childless children in presentation form, the writer produces: root head,
// "Nodes", the first child's head and tail, the second child's head and tail, the end of "Nodes",
// then the root's tail. Each stack entry remembers how many children it has already handed out.
void DWFContentPresentationNode::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Each entry is an open node, its flags, the index of its next child and whether its
    // child list element was started.
    struct Open {
        DWFContentPresentationNode* pNode;
        unsigned int nFlags;
        std::size_t nNext;
        bool bList;
    };
    const bool bPresentation = (nFlags & ePresentation) != 0;
    // Only the root may come with eElementOpen. Children always get it cleared, so each child
    // opens and closes its own "Node".
    const unsigned int nChildFlags = bPresentation ? (nFlags & ~unsigned(eElementOpen)) : nFlags;
    std::vector<Open> oOpen;
    _tWalk oWalk;
    oWalk.pRoot = this;
    if (bPresentation) {
        _serializeHead(rSerializer, nFlags);
    } else if (!_serializeOtherForm(rSerializer, nFlags, oWalk)) {
        return;
    }
    oOpen.push_back(Open{this, nFlags, 0, false});
    while (!oOpen.empty()) {
        Open& rAt = oOpen.back();
        const std::size_t nCount = rAt.pNode->_nodeCount();
        if (rAt.nNext < nCount) {
            if (rAt.nNext == 0 && bPresentation) {
                rAt.bList = DWFStartList(rSerializer, nChildFlags, rAt.pNode->_nodeListSerializer(),
                                         DWFXMLVocabulary::Element::Nodes);
            }
            DWFContentPresentationNode* pChild = rAt.pNode->_nodeAt(rAt.nNext++);
            DWFWorkCheck::tick();
            if (bPresentation) {
                pChild->_serializeHead(rSerializer, nChildFlags);
            } else if (!pChild->_serializeOtherForm(rSerializer, nChildFlags, oWalk)) {
                // A refused child's subtree is skipped. nNext has already moved past it, so the
                // loop goes on with the next sibling.
                continue;
            }
            oOpen.push_back(Open{pChild, nChildFlags, 0, false});
            continue;
        }
        if (rAt.bList) {
            rSerializer.endElement();
        }
        if (bPresentation) {
            // Each node's tail gets the flags it was opened with, so the root's tail does not
            // close an element the caller opened.
            rAt.pNode->_serializeTail(rSerializer, rAt.nFlags);
        }
        oOpen.pop_back();
    }
}

void DWFContentPresentationNode::_serializeHead(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eElementOpen) == 0) {
        rSerializer.startElement(DWFXMLVocabulary::Element::Node);
    }
    _serializeNodeAttributes(rSerializer);
}

void DWFContentPresentationNode::_serializeTail(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eElementOpen) == 0) {
        rSerializer.endElement();
    }
}

// Writes nothing and returns true, so by default every child is visited.
bool DWFContentPresentationNode::_serializeOtherForm(DWFXMLSerializer&, unsigned int, _tWalk&) { return true; }

DWFResource* DWFContentPresentationNode::_tWalk::owningResource() {
    // Every node of the walked tree lies below its root, so the root's answer is theirs; found
    // once, not by a climb from each node.
    if (!bOwnerFound) {
        pOwner = pRoot->_findOwningResource();
        bOwnerFound = true;
    }
    return pOwner;
}

void DWFContentPresentationNode::_serializeNodeAttributes(DWFXMLSerializer& rSerializer) {
    // The UUID is stored in _zId, so repeated writes of the same node give the same id.
    if (_zId.empty()) {
        _zId = rSerializer.nextUUID(true);
    }
    rSerializer.addAttribute(A::id, _zId);
    rSerializer.addAttribute(A::label, _zLabel);
    if (_bExclusivity) {
        rSerializer.addAttribute(A::exclusivity, DWFString("true"));
    }
    if (_bHidden) {
        rSerializer.addAttribute(A::hidden, DWFString("true"));
    }
    // The names are in teIcon order, so index i names icon i.
    static const char* const kIconAttributes[3] = {A::defaultIconURI, A::activeIconURI, A::expandedIconURI};
    for (int i = 0; i < 3; ++i) {
        if (!_pIcons) {
            // Without icons, each of the three attributes is handed the shared empty text.
            rSerializer.addAttribute(kIconAttributes[i], _iconURI(static_cast<teIcon>(i)));
            continue;
        }
        _tIcon& rIcon = _pIcons[i];
        // The URI is built only while the text is empty and is then kept. A resource set after the
        // first write does not change the URI.
        if (rIcon.zURI.empty() && rIcon.pResource != nullptr) {
            _buildResourceURI(rSerializer, rIcon.pResource, rIcon.pSection, rIcon.zURI);
        }
        rSerializer.addAttribute(kIconAttributes[i], rIcon.zURI);
    }
}

}  // namespace Parvane
