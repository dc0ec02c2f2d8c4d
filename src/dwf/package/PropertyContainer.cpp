/*
 * Implements a property container that keeps each property in three places. _oIndex finds a
 * property by (category, name). _oOrder keeps the order of addition. _oFiledUnder, parallel to
 * _oOrder, holds the pooled (category, name) each property was filed under, and _oFiled is a set
 * of the same members for quick membership checks. addProperty fills all of these together, and
 * _eraseFromOrder and _forget take them out again. Owned containers are deleted with this one,
 * iteratively. Writing emits the owned containers first, then one Properties element.
 */
#include "dwf/package/PropertyContainer.h"

#include <algorithm>

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFPropertyContainer::DWFPropertyContainer(const DWFString& zId) : _oSerializer(*this), _zId(zId) {}

DWFPropertyContainer::~DWFPropertyContainer() {
    // The lists are emptied before any property is deleted or released, so a deletion notice
    // reaching onOwnableDeleted during the loop finds nothing to erase instead of a list being
    // walked.
    const std::vector<DWFProperty*> oProperties(_oOrder);
    _oOrder.clear();
    _oFiledUnder.clear();
    _oFiled.clear();
    for (DWFProperty* pProperty : oProperties) {
        try {
            // Only properties this container owns are deleted; the others only stop being
            // observed. Each failure is swallowed so the destructor never throws.
            if (pProperty->getOwner() == this) {
                delete pProperty;
            } else {
                pProperty->removeObserver(this);
            }
        } catch (...) {
        }
    }
    try {
        _oIndex.clear();
    } catch (...) {
    }
    // The owned containers and theirs, each taken from its owner before the owner is deleted,
    // so that no destructor recurses: nesting may be deeper than the call stack allows.
    tList oPending;
    oPending.swap(_oOwned);
    // Each popped container's owned list moves into oPending and is emptied before it is deleted,
    // so its destructor finds nothing to recurse into. Example: A owns B, which owns C.
    // oPending={B}; popping B pushes C and deletes B; popping C deletes C.
    while (!oPending.empty()) {
        DWFPropertyContainer* pContainer = oPending.back();
        oPending.pop_back();
        try {
            oPending.insert(oPending.end(), pContainer->_oOwned.begin(), pContainer->_oOwned.end());
            pContainer->_oOwned.clear();
        } catch (...) {
            // Out of memory: this one deletes its own, recursively.
        }
        delete pContainer;
    }
}

void DWFPropertyContainer::onOwnableDeleted(DWFOwnable* pOwnable) {
    // Notices about ownables that are not properties are ignored.
    DWFProperty* pProperty = dynamic_cast<DWFProperty*>(pOwnable);
    if (pProperty != nullptr) {
        _forget(pProperty);
    }
}

DWFProperty* DWFPropertyContainer::findProperty(const DWFString& zName, const DWFString& zCategory) {
    // The index is keyed category first, then name, which is the reverse of the parameter order.
    DWFProperty** ppProperty = _oIndex.find(zCategory, zName);
    return ppProperty ? *ppProperty : nullptr;
}

DWFProperty::tMap::Iterator* DWFPropertyContainer::getProperties(const DWFString& zCategory) {
    if (zCategory.empty()) {
        // With nothing to list, the result is null rather than an empty iterator.
        return _oIndex.size() == 0 ? nullptr : _oIndex.iterator();
    }
    return _oIndex.size(zCategory) == 0 ? nullptr : _oIndex.iterator(zCategory);
}

DWFIterator<DWFProperty*>* DWFPropertyContainer::getPropertiesInOrder(const DWFString& zCategory) {
    if (zCategory.empty()) {
        return new DWFVectorIterator<DWFProperty*>(_oOrder);
    }
    // A category filter scans the whole order; the partly filled iterator is deleted if adding to
    // it throws.
    DWFCachingIterator<DWFProperty*>* pIterator = new DWFCachingIterator<DWFProperty*>();
    try {
        for (DWFProperty* pProperty : _oOrder) {
            if (pProperty->category() == zCategory) {
                pIterator->add(pProperty);
            }
        }
    } catch (...) {
        delete pIterator;
        throw;
    }
    return pIterator;
}

DWFProperty* DWFPropertyContainer::addProperty(const DWFString& zName, const DWFString& zValue,
                                               const DWFString& zCategory, const DWFString& zType,
                                               const DWFString& zUnits) {
    // If the add fails, this property is deleted here, because the owning overload leaves a
    // caller's property alone on failure.
    DWFProperty* pProperty = new DWFProperty(zName, zValue, zCategory, zType, zUnits);
    try {
        addProperty(pProperty, true);
    } catch (...) {
        delete pProperty;
        throw;
    }
    return pProperty;
}

void DWFPropertyContainer::addProperty(DWFProperty* pProperty, bool bOwn) {
    if (pProperty == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"Property was null", "Parvane::DWFPropertyContainer::addProperty");
    }
    DWFProperty* pAdded = pProperty;
    if (bOwn) {
        // The very property stored under its pair: replacing would delete what is being added.
        DWFProperty** ppStored = _oIndex.find(pProperty->category(), pProperty->name());
        // Replacing would delete the very property being added.
        if (ppStored != nullptr && *ppStored == pProperty) {
            return;
        }
        // Filed here under a pair it no longer has: file it afresh under its current pair.
        if (_oFiled.count(pProperty) != 0) {
            _forget(pProperty);
        }
    } else {
        // The copy starts with no owner and no observers, so setOwner below makes this container
        // its sole owner.
        pAdded = new (std::nothrow) DWFProperty(*pProperty);
        if (pAdded == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate new property",
                         "Parvane::DWFPropertyContainer::addProperty");
        }
    }
    try {
        pAdded->setOwner(this);
        // These refer to pooled texts, so the addresses kept in _oFiledUnder remain usable after a
        // setter gives the property another pair.
        const DWFString& zCategory = pAdded->category();  // pooled: stays valid
        const DWFString& zName = pAdded->name();
        // A false return is taken to mean the pair is occupied; the older property there is
        // unfiled first and the new one is inserted in its place.
        if (!_oIndex.insert(zCategory, zName, pAdded, false)) {
            DWFProperty* pOlder = *_oIndex.find(zCategory, zName);
            _oIndex.erase(zCategory, zName);
            _eraseFromOrder(pOlder);
            // Only an owned property may be deleted; one whose ownership moved elsewhere
            // belongs to its owner, and this container only stops watching it.
            if (pOlder->getOwner() == this) {
                delete pOlder;
            } else {
                pOlder->removeObserver(this);
            }
            _oIndex.insert(zCategory, zName, pAdded, false);
        }
        // The three pushes keep _oOrder, _oFiledUnder and _oFiled the same length and with the
        // same members.
        _oOrder.push_back(pAdded);
        _oFiledUnder.push_back(_tFiledUnder{&zCategory, &zName});
        _oFiled.insert(pAdded);
    } catch (...) {
        // Only a copy made here is deleted; a property passed in stays the caller's.
        if (pAdded != pProperty) {
            delete pAdded;
        }
        throw;
    }
}

void DWFPropertyContainer::removeProperty(DWFProperty* pProperty, bool bDeleteIfOwned) {
    if (pProperty == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"Property was null", "Parvane::DWFPropertyContainer::removeProperty");
    }
    const DWFString& zCategory = pProperty->category();
    const DWFString& zName = pProperty->name();
    // Whatever is stored under pProperty's current pair is removed, even if it is a different
    // object than pProperty.
    DWFProperty** ppStored = _oIndex.find(zCategory, zName);
    if (ppStored == nullptr) {
        return;
    }
    DWFProperty* pStored = *ppStored;
    _oIndex.erase(zCategory, zName);
    _eraseFromOrder(pStored);
    if (pStored->getOwner() != this) {
        pStored->removeObserver(this);
    } else if (bDeleteIfOwned) {
        delete pStored;
    } else {
        // Owned but not deleted: ownership is released and the container also drops out of the
        // observers.
        pStored->releaseOwner(this, true);
    }
}

void DWFPropertyContainer::addPropertyContainer(DWFPropertyContainer* pContainer) {
    if (pContainer == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"Property container was null",
                     "Parvane::DWFPropertyContainer::addPropertyContainer");
    }
    _appendOwned(pContainer);
}

void DWFPropertyContainer::_appendOwned(DWFPropertyContainer* pContainer) {
    // Owning a container twice, or owning itself, would have it deleted twice.
    if (pContainer == this || std::find(_oOwned.begin(), _oOwned.end(), pContainer) != _oOwned.end()) {
        return;
    }
    _oOwned.push_back(pContainer);
}

void DWFPropertyContainer::referencePropertyContainer(DWFPropertyContainer* pContainer) {
    _oReferenced.push_back(pContainer);
}

void DWFPropertyContainer::getOwnedPropertyContainers(tList& rContainers) {
    rContainers.insert(rContainers.end(), _oOwned.begin(), _oOwned.end());
}

void DWFPropertyContainer::getReferencedPropertyContainers(tList& rContainers) {
    rContainers.insert(rContainers.end(), _oReferenced.begin(), _oReferenced.end());
}

void DWFPropertyContainer::getAllPropertyContainers(tList& rContainers) {
    getOwnedPropertyContainers(rContainers);
    getReferencedPropertyContainers(rContainers);
}

void DWFPropertyContainer::removeOwnedPropertyContainers(tList& rContainers, bool bMakeReferences) {
    rContainers.insert(rContainers.end(), _oOwned.begin(), _oOwned.end());
    if (bMakeReferences) {
        // With bMakeReferences, the handed-over containers stay listed here as references.
        _oReferenced.insert(_oReferenced.end(), _oOwned.begin(), _oOwned.end());
    }
    _oOwned.clear();
}

void DWFPropertyContainer::removeReferencedPropertyContainers(tList& rContainers) {
    rContainers.insert(rContainers.end(), _oReferenced.begin(), _oReferenced.end());
    _oReferenced.clear();
}

void DWFPropertyContainer::removeAllPropertyContainers(tList& rContainers) {
    removeOwnedPropertyContainers(rContainers, false);
    removeReferencedPropertyContainers(rContainers);
}

void DWFPropertyContainer::copyProperties(DWFPropertyContainer& rSource, bool bTakeContainers,
                                          bool bMakeReferences) {
    // Copying from itself would replace each property with a copy of itself.
    if (&rSource == this) {
        return;
    }
    // The source's properties are gathered in category, then name order, and the copies are
    // appended to this order in that sequence; a pair already present here is replaced.
    std::vector<DWFProperty*> oProperties;
    DWFProperty::tMap::Iterator* pIterator = rSource.getProperties();
    if (pIterator != nullptr) {
        for (; pIterator->valid(); pIterator->next()) {
            oProperties.push_back(pIterator->value());
        }
        delete pIterator;
    }
    for (DWFProperty* pProperty : oProperties) {
        addProperty(pProperty, false);
    }
    tList oListed;
    // Example: the source owns S1 and references R1. Without taking, this container references S1
    // and R1. With taking, it owns S1 and references R1; with bMakeReferences the source also
    // references S1.
    if (bTakeContainers) {
        tList oMoved;
        rSource.removeOwnedPropertyContainers(oMoved, bMakeReferences);
        for (DWFPropertyContainer* pContainer : oMoved) {
            _appendOwned(pContainer);
        }
    } else {
        rSource.getOwnedPropertyContainers(oListed);
    }
    rSource.getReferencedPropertyContainers(oListed);
    _oReferenced.insert(_oReferenced.end(), oListed.begin(), oListed.end());
}

bool DWFPropertyContainer::removeOwnedPropertyContainer(DWFPropertyContainer* pContainer, bool bDelete) {
    tList::iterator iAt = std::find(_oOwned.begin(), _oOwned.end(), pContainer);
    if (iAt == _oOwned.end()) {
        return false;
    }
    _oOwned.erase(iAt);
    if (bDelete) {
        delete pContainer;
    }
    return true;
}

bool DWFPropertyContainer::removeReferencedPropertyContainer(DWFPropertyContainer* pContainer) {
    tList::iterator iAt = std::find(_oReferenced.begin(), _oReferenced.end(), pContainer);
    if (iAt == _oReferenced.end()) {
        return false;
    }
    _oReferenced.erase(iAt);
    return true;
}

DWFPropertyContainer* DWFPropertyContainer::findOwnedPropertyContainer(const DWFString& zId) {
    // An empty id matches nothing, even a container whose id is empty.
    if (zId.empty()) {
        return nullptr;
    }
    for (DWFPropertyContainer* pContainer : _oOwned) {
        if (pContainer->id() == zId) {
            return pContainer;
        }
    }
    return nullptr;
}

DWFPropertyContainer* DWFPropertyContainer::findReferencedPropertyContainer(const DWFString& zId) {
    if (zId.empty()) {
        return nullptr;
    }
    for (DWFPropertyContainer* pContainer : _oReferenced) {
        if (pContainer->id() == zId) {
            return pContainer;
        }
    }
    return nullptr;
}

DWFString DWFPropertyContainer::_elementPrefix(unsigned int nFlags) const {
    // Other flag sets write the element without a prefix.
    if (nFlags & (DWFXMLSerializable::eDescriptor | DWFXMLSerializable::eContent |
                  DWFXMLSerializable::eSectionContent)) {
        return _oSerializer.namespaceXML(nFlags);
    }
    return DWFString();
}

void DWFPropertyContainer::_ensureId(DWFXMLSerializer& rSerializer) {
    // Serializing thus gives an id-less container a lasting id.
    if (id().empty()) {
        setId(rSerializer.nextUUID(true));
    }
}

void DWFPropertyContainer::_serializeReferences(DWFXMLSerializer& rSerializer) {
    DWFString zRefs;
    for (DWFPropertyContainer* pContainer : _oReferenced) {
        pContainer->_ensureId(rSerializer);
        zRefs.append(pContainer->id());
        // Every id is followed by a blank, e.g. "a b ".
        zRefs.append(u" ");
    }
    if (!zRefs.empty()) {
        rSerializer.addAttribute(DWFXMLVocabulary::Attribute::refs, zRefs);
    }
}

void DWFPropertyContainer::_serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Owned containers come first, as siblings of this container's element.
    for (DWFPropertyContainer* pContainer : _oOwned) {
        pContainer->getSerializable().serializeXML(rSerializer, nFlags);
    }
    // With neither properties nor references, no element is written and no id is generated.
    if (_oOrder.empty() && _oReferenced.empty()) {
        return;
    }
    rSerializer.startElement(DWFXMLVocabulary::Element::Properties, _elementPrefix(nFlags));
    // The id is set before it is written, and referenced containers get theirs before "refs" is
    // written.
    _ensureId(rSerializer);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::id, id());
    _serializeReferences(rSerializer);
    for (DWFProperty* pProperty : _oOrder) {
        pProperty->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
}

void DWFPropertyContainer::_forget(DWFProperty* pProperty) {
    const _tFiledUnder oPair = _eraseFromOrder(pProperty);
    // A property that is not in the order is not filed here, so the index is left alone.
    if (oPair.pCategory == nullptr) {
        return;
    }
    DWFProperty** ppStored = _oIndex.find(*oPair.pCategory, *oPair.pName);
    // The entry is erased only while it still holds this property, so another property filed under
    // that pair is kept.
    if (ppStored != nullptr && *ppStored == pProperty) {
        _oIndex.erase(*oPair.pCategory, *oPair.pName);
    }
}

DWFPropertyContainer::_tFiledUnder DWFPropertyContainer::_eraseFromOrder(DWFProperty* pProperty) {
    std::vector<DWFProperty*>::iterator iAt = std::find(_oOrder.begin(), _oOrder.end(), pProperty);
    if (iAt == _oOrder.end()) {
        return _tFiledUnder{nullptr, nullptr};
    }
    // The position picks the matching record in the parallel _oFiledUnder before both entries are
    // erased.
    const std::size_t nAt = static_cast<std::size_t>(iAt - _oOrder.begin());
    const _tFiledUnder oPair = _oFiledUnder[nAt];
    _oOrder.erase(iAt);
    _oFiled.erase(pProperty);
    _oFiledUnder.erase(_oFiledUnder.begin() + static_cast<std::ptrdiff_t>(nAt));
    return oPair;
}

}  // namespace Parvane
