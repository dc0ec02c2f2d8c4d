/*
 * Keeps an object's parent and child links and writes the object as XML. addChild and removeChild
 * keep each child's _pParent and the parent's _oChildren in step. The serialize hooks write the
 * base attributes, then the entity and feature references, then the child objects nested inside
 * the element.
 */
#include "dwf/package/Object.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/TreeWalk.h"
#include "dwf/package/utility/WorkCheck.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFObject::DWFObject() : _pEntity(nullptr), _pParent(nullptr) {}

DWFObject::DWFObject(const DWFString& zId, DWFEntity* pEntity, DWFContent* pContent)
    : DWFRenderable(zId, pContent), _pEntity(pEntity), _pParent(nullptr) {
    // The id is checked before the entity, so an empty id with a null entity reports the missing
    // id.
    if (zId.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"An new object ID was not provided", "Parvane::DWFObject::DWFObject");
    }
    if (pEntity == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Objects cannot be created without a valid entity",
                     "Parvane::DWFObject::DWFObject");
    }
}

void DWFObject::addChild(DWFObject* pChild) {
    if (pChild == nullptr || pChild->_pParent == this) {
        return;
    }
    // Walks from this object up through its parents. Example: A is B's parent and B->addChild(A)
    // is called; A is found on B's chain, so nothing changes and no cycle forms.
    for (DWFObject* pAncestor = this; pAncestor != nullptr; pAncestor = pAncestor->_pParent) {
        if (pAncestor == pChild) {
            return;
        }
    }
    // The child is detached from its old parent first, so it sits in only one children list.
    if (pChild->_pParent != nullptr) {
        pChild->_pParent->removeChild(pChild);
    }
    pChild->_pParent = this;
    _oChildren.push_back(pChild);
}

bool DWFObject::removeChild(DWFObject* pChild) {
    std::size_t nAt = 0;
    if (pChild == nullptr || !_oChildren.findFirst(pChild, nAt)) {
        return false;
    }
    pChild->_pParent = nullptr;
    _oChildren.removeValue(pChild);
    return true;
}

void DWFObject::removeAllChildren() {
    // Parent links are cleared before the list is emptied; the children themselves are not
    // deleted.
    for (std::size_t i = 0; i < _oChildren.size(); ++i) {
        _oChildren[i]->_pParent = nullptr;
    }
    _oChildren.clear();
}

void DWFObject::_getBaseElements(tElementList& rBases) {
    if (_pEntity != nullptr) {
        rBases.push_back(_pEntity);
    }
}

void DWFObject::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Base attributes are written first, so a missing entity throws after they are already in the
    // serializer.
    DWFContentElement::_serializeAttributes(rSerializer, nFlags);
    if (_pEntity == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The entity reference in object should not be NULL",
                     "Parvane::DWFObject::_serializeAttributes");
    }
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::entityRef), _pEntity->id());
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::featureRefs, _oFeatures);
}

void DWFObject::_serializeChildren(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Each child as its own element writing would give it, descendants inside it; a tree of
    // objects may be nested deeper than the call stack allows.
    walkDescendants(
        this, &DWFObject::_oChildren,
        [&](DWFObject* pChild) {
            DWFWorkCheck::tick();
            rSerializer.startElement(DWFString(pChild->_elementName()),
                                     pChild->getSerializable().namespaceXML(nFlags));
            pChild->_serializeAttributes(rSerializer, nFlags);
            pChild->DWFPropertySet::_serializeXML(rSerializer, nFlags | DWFXMLSerializable::eElementOpen);
        },
        [&] { rSerializer.endElement(); });
}

const char* DWFObject::_elementName() const { return DWFXMLVocabulary::Element::Object; }

std::vector<std::pair<const char*, int> > DWFObject::_referenceAttributes() const {
    return {{DWFXMLVocabulary::Attribute::entityRef, 1}, {DWFXMLVocabulary::Attribute::featureRefs, 2}};
}

}  // namespace Parvane
