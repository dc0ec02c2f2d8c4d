#include "dwf/package/ObjectDefinition.h"

#include <algorithm>
#include <memory>
#include <new>

#include "dwf/package/Property.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

void deleteProperties(std::vector<DWFProperty*>* pProperties) noexcept {
    if (pProperties != nullptr) {
        for (DWFProperty* pProperty : *pProperties) {
            delete pProperty;
        }
        delete pProperties;
    }
}

}  // namespace

DWFObjectDefinition::DWFObjectDefinition(DWFPackageReader* pPackageReader)
    : DWFObjectDefinitionReader(pPackageReader, eProvideAll), _nVersion(0) {}

DWFObjectDefinition::~DWFObjectDefinition() {
    for (std::pair<const DWFString, DWFPropertyContainer*>& rEntry : _oPropertyCache) {
        delete rEntry.second;
    }
    try {
        std::unique_ptr<DWFStringKeySkipList<_tPropertySet*>::Iterator> pIterator(_oPropertySets.iterator());
        for (; pIterator && pIterator->valid(); pIterator->next()) {
            _tPropertySet* pSet = pIterator->value();
            deleteProperties(pSet->pProperties);
            delete pSet;
        }
    } catch (...) {
    }
    for (const std::pair<const DWFString, DWFDefinedObject*>& rEntry : _oObjects.entries()) {
        delete rEntry.second;
    }
    for (const std::pair<const DWFString, DWFDefinedObjectInstance*>& rEntry : _oInstances.entries()) {
        delete rEntry.second;
    }
}

double DWFObjectDefinition::provideVersion(double nVersion) {
    _nVersion = nVersion;
    return nVersion;
}

DWFObjectDefinition::_tPropertySet* DWFObjectDefinition::_findSet(const DWFString& zId) {
    _tPropertySet** ppSet = _oPropertySets.find(zId);
    return ppSet == nullptr ? nullptr : *ppSet;
}

DWFObjectDefinition::_tPropertySet* DWFObjectDefinition::_findOrMakeSet(const DWFString& zId) {
    _tPropertySet* pSet = _findSet(zId);
    if (pSet == nullptr) {
        std::unique_ptr<_tPropertySet> pNew(new _tPropertySet);
        pNew->pProperties = new std::vector<DWFProperty*>;
        _oPropertySets.insert(zId, pNew.get());
        pSet = pNew.release();
    }
    return pSet;
}

void DWFObjectDefinition::providePropertySet(const DWFString& zSetID, std::vector<DWFString>* pReferences,
                                             std::vector<DWFProperty*>* pProperties) {
    std::unique_ptr<std::vector<DWFString> > pOwnedReferences(pReferences);
    if (pProperties == nullptr) {
        // A set with references only is not kept.
        return;
    }
    _tPropertySet* pSet;
    try {
        pSet = _findOrMakeSet(zSetID);
    } catch (...) {
        deleteProperties(pProperties);
        throw;
    }
    // A second set of the same id replaces the first one's properties.
    deleteProperties(pSet->pProperties);
    pSet->pProperties = pProperties;
    if (pReferences != nullptr) {
        for (const DWFString& zReference : *pReferences) {
            pSet->oReferences.push_back(_findOrMakeSet(zReference));
        }
    }
}

DWFDefinedObject* DWFObjectDefinition::provideDefinedObject(DWFDefinedObject* pObject) {
    if (pObject == nullptr) {
        return nullptr;
    }
    DWFDefinedObject* pFiled = _oObjects.find(pObject->id());
    if (pFiled != nullptr) {
        delete pObject;
        return pFiled;
    }
    try {
        _oObjects.insert(pObject->id(), pObject);
    } catch (...) {
        delete pObject;
        throw;
    }
    return pObject;
}

DWFDefinedObjectInstance* DWFObjectDefinition::provideDefinedObjectInstance(DWFDefinedObjectInstance* pInstance) {
    if (pInstance == nullptr) {
        return nullptr;
    }
    DWFDefinedObjectInstance* pFiled = _oInstances.find(pInstance->id());
    if (pFiled != nullptr) {
        delete pInstance;
        return pFiled;
    }
    try {
        _oInstances.insert(pInstance->id(), pInstance);
    } catch (...) {
        delete pInstance;
        throw;
    }
    return pInstance;
}

void DWFObjectDefinition::getRootInstances(std::vector<DWFDefinedObjectInstance*>& rRoots) {
    for (const std::pair<const DWFString, DWFDefinedObjectInstance*>& rEntry : _oInstances.entries()) {
        DWFDefinedObjectInstance* pInstance = rEntry.second;
        DWFDefinedObject* pObject = _oObjects.find(pInstance->getObjectID());
        if (pObject != nullptr) {
            pInstance->setObject(pObject);
        }
        std::unique_ptr<DWFIterator<DWFString> > pChildren(pInstance->getChildReferences());
        for (; pChildren && pChildren->valid(); pChildren->next()) {
            DWFDefinedObjectInstance* pChild = _oInstances.find(pChildren->get());
            if (pChild != nullptr) {
                pChild->setParent(pInstance);
                pInstance->addResolvedChild(pChild);
            }
        }
    }
    for (const std::pair<const DWFString, DWFDefinedObjectInstance*>& rEntry : _oInstances.entries()) {
        if (rEntry.second->getParent() == nullptr) {
            rRoots.push_back(rEntry.second);
        }
    }
}

const std::vector<DWFProperty*>* DWFObjectDefinition::findPropertySet(const DWFString& zId) {
    _tPropertySet* pSet = _findSet(zId);
    return pSet == nullptr ? nullptr : pSet->pProperties;
}

void DWFObjectDefinition::_addSet(_tPropertySet* pSet, DWFPropertyContainer& rContainer,
                                  std::vector<const _tPropertySet*>& rVisited) {
    if (std::find(rVisited.begin(), rVisited.end(), pSet) != rVisited.end()) {
        return;
    }
    rVisited.push_back(pSet);
    for (_tPropertySet* pReferenced : pSet->oReferences) {
        _addSet(pReferenced, rContainer, rVisited);
    }
    for (DWFProperty* pProperty : *pSet->pProperties) {
        rContainer.addProperty(pProperty, false);
    }
}

void DWFObjectDefinition::_addSetReferences(DWFIterator<DWFString>* pReferences, DWFPropertyContainer& rContainer,
                                            std::vector<const _tPropertySet*>& rVisited) {
    std::unique_ptr<DWFIterator<DWFString> > pOwned(pReferences);
    for (; pOwned && pOwned->valid(); pOwned->next()) {
        _tPropertySet* pSet = _findSet(pOwned->get());
        if (pSet != nullptr) {
            _addSet(pSet, rContainer, rVisited);
        }
    }
}

DWFPropertyContainer* DWFObjectDefinition::getInstanceProperties(DWFDefinedObjectInstance& rInstance,
                                                                 DWFPropertyContainer* pContainer) {
    std::unique_ptr<DWFPropertyContainer> pNew;
    if (pContainer == nullptr) {
        pNew.reset(new (std::nothrow) DWFPropertyContainer());
        if (!pNew) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate container",
                         "Parvane::DWFObjectDefinition::getInstanceProperties");
        }
        pContainer = pNew.get();
    }
    // Each source walks its own references; a set met twice within one walk adds once.
    DWFDefinedObject* pObject = rInstance.getObject();
    if (pObject != nullptr) {
        std::vector<const _tPropertySet*> oVisited;
        _addSetReferences(pObject->getPropertySetReferences(), *pContainer, oVisited);
        std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(pObject->getPropertiesInOrder());
        for (; pProperties && pProperties->valid(); pProperties->next()) {
            pContainer->addProperty(pProperties->get(), false);
        }
    }
    std::vector<const _tPropertySet*> oVisited;
    _addSetReferences(rInstance.getPropertySetReferences(), *pContainer, oVisited);
    std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(rInstance.getPropertiesInOrder());
    for (; pProperties && pProperties->valid(); pProperties->next()) {
        pContainer->addProperty(pProperties->get(), false);
    }
    pNew.release();
    return pContainer;
}

DWFPropertyContainer* DWFObjectDefinition::getInstanceProperties(const DWFString& zInstanceID) {
    DWFDefinedObjectInstance* pInstance = _oInstances.find(zInstanceID);
    if (pInstance == nullptr) {
        OSTREL_THROW(DWFDoesNotExistException, u"Unknown instance ID",
                     "Parvane::DWFObjectDefinition::getInstanceProperties");
    }
    return getInstanceProperties(*pInstance, nullptr);
}

DWFPropertyContainer* DWFObjectDefinition::getCachedInstanceProperties(const DWFString& zInstanceID) {
    std::map<DWFString, DWFPropertyContainer*>::iterator iAt = _oPropertyCache.find(zInstanceID);
    if (iAt != _oPropertyCache.end()) {
        return iAt->second;
    }
    std::unique_ptr<DWFPropertyContainer> pContainer(getInstanceProperties(zInstanceID));
    _oPropertyCache[zInstanceID] = pContainer.get();
    return pContainer.release();
}

}  // namespace Parvane
