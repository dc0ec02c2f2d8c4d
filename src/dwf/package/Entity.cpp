/*
 * Keeps parent and child links between entities, plus each entity's classes and features, and
 * writes them as reference attributes of the entity element. Links are raw pointers held on both
 * sides, and nothing here deletes an entity.
 */
#include "dwf/package/Entity.h"

#include "dwf/package/XMLVocabulary.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Appends unless already present: links are kept at most once, in the order they were made.
template <class T>
void appendOnce(DWFOrderedVector<T*>& rList, T* pItem) {
    // nAt receives the found position but is not used; only presence matters.
    std::size_t nAt = 0;
    if (!rList.findFirst(pItem, nAt)) {
        rList.push_back(pItem);
    }
}

}  // namespace

void DWFEntity::addChild(DWFEntity* pChild) {
    if (pChild == nullptr) {
        return;
    }
    // Both sides go through appendOnce, so adding the same child twice changes neither list.
    appendOnce(pChild->_oParents, this);
    appendOnce(_oChildren, pChild);
}

bool DWFEntity::removeChild(DWFEntity* pChild) {
    if (pChild == nullptr) {
        return false;
    }
    // The parent link is removed even when pChild was not a child; the result reports only the
    // children list.
    pChild->_oParents.removeValue(this);
    return _oChildren.removeValue(pChild);
}

void DWFEntity::removeAllChildren() {
    for (std::size_t i = 0; i < _oChildren.size(); ++i) {
        // Unlinks this entity from each child's parent list before the list is cleared; the
        // children themselves are not deleted.
        _oChildren[i]->_oParents.removeValue(this);
    }
    _oChildren.clear();
}

void DWFEntity::_getBaseElements(tElementList& rBases) {
    // Only classes act as bases whose properties are inherited; features are not added.
    for (std::size_t i = 0; i < _oClasses.size(); ++i) {
        rBases.push_back(_oClasses[i]);
    }
}

void DWFEntity::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    DWFContentElement::_serializeAttributes(rSerializer, nFlags);
    // Children, classes and features are written after the base attributes, in that order.
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::entityRefs, _oChildren);
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::classRefs, _oClasses);
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::featureRefs, _oFeatures);
}

const char* DWFEntity::_elementName() const { return DWFXMLVocabulary::Element::Entity; }

std::vector<std::pair<const char*, int> > DWFEntity::_referenceAttributes() const {
    return {{DWFXMLVocabulary::Attribute::entityRefs, 1},
            {DWFXMLVocabulary::Attribute::classRefs, 2},
            {DWFXMLVocabulary::Attribute::featureRefs, 3}};
}

}  // namespace Parvane
