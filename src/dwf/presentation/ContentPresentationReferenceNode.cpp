/*
 * Implements a node that points at a content element, a resource and per-property-reference URIs,
 * and writes them as a "ReferenceNode" element. Resource and URI links live in a separate link
 * record reached through _links(); the const readers treat _pLinks as possibly absent. A resource
 * is held either as a URI or as a pointer, and setting one clears the other. Serializing writes
 * the start tag and attributes in _serializeHead, then the property-reference URIs and the end tag
 * in _serializeTail. In descriptor form the node writes nothing and only records its content's ID
 * on the owning resource.
 */
#include "dwf/presentation/ContentPresentationReferenceNode.h"

#include <memory>

#include "dwf/package/Content.h"
#include "dwf/package/ContentElement.h"
#include "dwf/package/Resource.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/PropertyReference.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

typedef DWFXMLVocabulary::Attribute A;

// Both setPropertyReferenceURI overloads reject an empty URI, so no entry is ever stored with an
// empty URI; the message names that method for either caller.
void requireURI(const DWFString& zURI) {
    if (zURI.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"URI cannot be a null string",
                     "Parvane::DWFContentPresentationReferenceNode::setPropertyReferenceURI");
    }
}

}  // namespace

DWFContentPresentationReferenceNode::DWFContentPresentationReferenceNode(const DWFString& zLabel,
                                                                         const DWFString& zId)
    : DWFContentPresentationNode(zLabel, zId), _pContentElement(nullptr) {}

// Keeps the pointer and the written ID in step; a null element leaves _zContentElementRefs empty.
void DWFContentPresentationReferenceNode::setContentElement(DWFContentElement* pElement) {
    _pContentElement = pElement;
    _zContentElementRefs = pElement ? pElement->id() : DWFString();
}

// A given URI wins over a resource pointer, so serialization writes it as is instead of building
// one; pSection is left unchanged.
void DWFContentPresentationReferenceNode::setResourceURI(const DWFString& zURI) {
    _tLinks& rLinks = _links();
    rLinks.zResourceURI = zURI;
    rLinks.pResource = nullptr;
}

void DWFContentPresentationReferenceNode::setResource(DWFResource* pResource) {
    _tLinks& rLinks = _links();
    rLinks.pResource = pResource;
    rLinks.zResourceURI.clear();
}

// The section is kept for _buildResourceURI, which builds the URI at serialization time once the
// explicit URI is cleared.
void DWFContentPresentationReferenceNode::setResource(DWFResource* pResource, DWFSection* pSection) {
    _tLinks& rLinks = _links();
    rLinks.pResource = pResource;
    rLinks.pSection = pSection;
    rLinks.zResourceURI.clear();
}

void DWFContentPresentationReferenceNode::setPropertyReferenceURI(const DWFString& zPropertyReferenceID,
                                                                  const DWFString& zURI) {
    requireURI(zURI);
    _links().oURIsByID.insert(zPropertyReferenceID, zURI, true);
}

void DWFContentPresentationReferenceNode::setPropertyReferenceURI(DWFPropertyReference* pReference,
                                                                  const DWFString& zURI) {
    requireURI(zURI);
    _tLinks& rLinks = _links();
    // Linear search keyed on the pointer, so each reference has at most one entry and a repeat
    // call overwrites its URI.
    for (std::pair<DWFPropertyReference*, DWFString>& rEntry : rLinks.oURIsByReference) {
        if (rEntry.first == pReference) {
            rEntry.second = zURI;
            return;
        }
    }
    rLinks.oURIsByReference.emplace_back(pReference, zURI);
}

// Lookup order is pointer entries first, then ID entries by the reference's ID. For example, a
// reference with ID "p1" stored only through the string overload is found in the second step. If
// neither matches, the empty string is returned.
const DWFString& DWFContentPresentationReferenceNode::getPropertyReferenceURI(DWFPropertyReference* pReference) const {
    if (!_pLinks) {
        return DWFString::Empty();
    }
    for (const std::pair<DWFPropertyReference*, DWFString>& rEntry : _pLinks->oURIsByReference) {
        if (rEntry.first == pReference) {
            return rEntry.second;
        }
    }
    if (pReference != nullptr && !pReference->getID().empty()) {
        if (const DWFString* pURI = _pLinks->oURIsByID.find(pReference->getID())) {
            return *pURI;
        }
    }
    return DWFString::Empty();
}

// Only contentElementRefs sets the string here; the content element pointer is left as it was.
// resourceURI goes through setResourceURI, which drops any resource pointer.
void DWFContentPresentationReferenceNode::parseAttributeList(const char** ppAttributeList) {
    DWFContentPresentationNode::parseAttributeList(ppAttributeList);
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::contentElementRefs)) {
        _zContentElementRefs = DWFString(z);
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::resourceURI)) {
        setResourceURI(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::uri)) {
        setURI(DWFString(z));
    }
}

void DWFContentPresentationReferenceNode::_serializeAttributes(DWFXMLSerializer& rSerializer) {
    rSerializer.addAttribute(A::contentElementRefs, _zContentElementRefs);
    // A URI is built from the resource and section only when none was set explicitly.
    if (_pLinks && _pLinks->zResourceURI.empty() && _pLinks->pResource != nullptr) {
        _buildResourceURI(rSerializer, _pLinks->pResource, _pLinks->pSection, _pLinks->zResourceURI);
    }
    rSerializer.addAttribute(A::resourceURI, getResourceURI());
    rSerializer.addAttribute(A::uri, getURI());
}

void DWFContentPresentationReferenceNode::_serializeHead(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // eElementOpen means the caller already opened the element: the head then only adds
    // attributes, and the tail writes nothing.
    if ((nFlags & eElementOpen) == 0) {
        rSerializer.startElement(DWFXMLVocabulary::Element::ReferenceNode);
    }
    _serializeAttributes(rSerializer);
    _serializeNodeAttributes(rSerializer);
}

void DWFContentPresentationReferenceNode::_serializeTail(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eElementOpen) {
        return;
    }
    // The wrapper element is written only when at least one URI is stored.
    if (_pLinks && (!_pLinks->oURIsByReference.empty() || _pLinks->oURIsByID.size() != 0)) {
        rSerializer.startElement(DWFXMLVocabulary::Element::PropertyReferenceURIs);
        for (const std::pair<DWFPropertyReference*, DWFString>& rEntry : _pLinks->oURIsByReference) {
            DWFPropertyReference* pReference = rEntry.first;
            rSerializer.startElement(DWFXMLVocabulary::Element::PropertyReferenceURI);
            // A reference without an ID is given a fresh UUID, so the written entry has an ID to
            // match; this changes the reference itself.
            if (pReference != nullptr && pReference->getID().empty()) {
                pReference->setID(rSerializer.nextUUID(true));
            }
            rSerializer.addAttribute(A::propertyReferenceID, pReference ? pReference->getID() : DWFString());
            rSerializer.addAttribute(A::uri, rEntry.second);
            rSerializer.endElement();
        }
        // ID-keyed entries follow the pointer-keyed ones. The iterator is freed by unique_ptr, and
        // a null iterator throws.
        std::unique_ptr<DWFStringKeySkipList<DWFString>::ConstIterator> pEntries(_pLinks->oURIsByID.constIterator());
        if (!pEntries) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate iterator",
                         "Parvane::DWFContentPresentationReferenceNode::_serializeTail");
        }
        for (; pEntries->valid(); pEntries->next()) {
            rSerializer.startElement(DWFXMLVocabulary::Element::PropertyReferenceURI);
            rSerializer.addAttribute(A::propertyReferenceID, pEntries->key());
            rSerializer.addAttribute(A::uri, pEntries->value());
            rSerializer.endElement();
        }
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

bool DWFContentPresentationReferenceNode::_serializeOtherForm(DWFXMLSerializer&, unsigned int nFlags, _tWalk& rWalk) {
    // Only the descriptor form is handled here; returning false sends every other form down the
    // normal serialization path.
    if ((nFlags & eDescriptor) == 0) {
        return false;
    }
    if (_pContentElement != nullptr && _pContentElement->getContent() != nullptr) {
        if (DWFResource* pResource = rWalk.owningResource()) {
            pResource->addContentID(_pContentElement->getContent()->getID());
        }
    }
    return true;
}

}  // namespace Parvane
