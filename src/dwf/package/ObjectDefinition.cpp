/*
 * Gathers what an object definition reader hands over into maps keyed by id: the version, shared
 * property sets, defined objects and instances. It owns every pointer it is given and deletes
 * duplicates and rejected input. A property set is a node that points at the sets it references,
 * and a node is made on first mention, so a reference may come before its target. getRootInstances
 * links instances to their objects, children and parents. getInstanceProperties merges the
 * object's sets, the object's own properties, the instance's sets and the instance's own
 * properties into one container, and getCachedInstanceProperties keeps such containers until the
 * definition is destroyed.
 */
#include "dwf/package/ObjectDefinition.h"

#include <algorithm>
#include <memory>
#include <new>

#include "dwf/package/Property.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Deletes every property in the vector and then the vector itself; a null vector is ignored. It
// serves both for a set whose properties are being replaced and for properties refused when filing
// fails.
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
    // Each cached container was allocated by getInstanceProperties and is owned here, even though
    // callers received the same pointer.
    for (std::pair<const DWFString, DWFPropertyContainer*>& rEntry : _oPropertyCache) {
        delete rEntry.second;
    }
    // Building or stepping the skip list's iterator may throw, and the try keeps any such throw
    // from leaving the destructor.
    try {
        std::unique_ptr<DWFStringKeySkipList<_tPropertySet*>::Iterator> pIterator(_oPropertySets.iterator());
        for (; pIterator && pIterator->valid(); pIterator->next()) {
            _tPropertySet* pSet = pIterator->value();
            // A set owns its properties vector, while oReferences only points at other nodes of
            // the same list, so those nodes are not deleted through it.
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

// Stores the version the reader supplies and returns it unchanged.
double DWFObjectDefinition::provideVersion(double nVersion) {
    _nVersion = nVersion;
    return nVersion;
}

DWFObjectDefinition::_tPropertySet* DWFObjectDefinition::_findSet(const DWFString& zId) {
    _tPropertySet** ppSet = _oPropertySets.find(zId);
    return ppSet == nullptr ? nullptr : *ppSet;
}

// Returns the node for zId, inserting an empty node with an empty properties vector when none
// exists; this lets a set be referenced before it is provided. The unique_ptr frees the node if
// insert throws, and it is released only once the list holds it.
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
    // Both vectors are owned from here on. References are kept only as links between nodes, so the
    // reference vector is freed on every return path.
    std::unique_ptr<std::vector<DWFString> > pOwnedReferences(pReferences);
    if (pProperties == nullptr) {
        // A set with references only is not kept.
        return;
    }
    _tPropertySet* pSet;
    try {
        pSet = _findOrMakeSet(zSetID);
    } catch (...) {
        // Nothing else holds the properties yet, so they are deleted before the exception is
        // passed on.
        deleteProperties(pProperties);
        throw;
    }
    // A second set of the same id replaces the first one's properties.
    deleteProperties(pSet->pProperties);
    pSet->pProperties = pProperties;
    // References accumulate: a repeated id appends to the node's existing list instead of
    // replacing it. For example, if set A references B before B arrives, A is given B's
    // placeholder node, and B's later providePropertySet fills that same node in place.
    if (pReferences != nullptr) {
        for (const DWFString& zReference : *pReferences) {
            pSet->oReferences.push_back(_findOrMakeSet(zReference));
        }
    }
}

// Takes ownership of pObject. When an object with the same id is already filed, the new one is
// deleted and the filed one is returned, so callers must use the return value and not their own
// pointer.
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

// Takes ownership of pInstance and returns the instance filed under its id. A numbered newcomer
// steps through numbers until find misses, then is filed. A named newcomer that meets a numbered
// filed instance makes that one move to a free number, and the newcomer takes the key. When both
// ids came from the document, the newcomer is deleted and the filed one is returned.
DWFDefinedObjectInstance* DWFObjectDefinition::provideDefinedObjectInstance(DWFDefinedObjectInstance* pInstance) {
    if (pInstance == nullptr) {
        return nullptr;
    }
    // A number given for want of an id must not displace an instance whose document named it,
    // whichever of the two came first: the numbered one moves on to a number not taken.
    DWFDefinedObjectInstance* pFiled = _oInstances.find(pInstance->id());
    if (pFiled != nullptr && pInstance->hasGeneratedID()) {
        while (_oInstances.find(pInstance->id()) != nullptr) {
            pInstance->takeNextGeneratedID();
        }
        pFiled = nullptr;
    } else if (pFiled != nullptr && pFiled->hasGeneratedID()) {
        // The key is copied first, because renumbering changes what pFiled->id() returns.
        const DWFString zTaken(pFiled->id());
        while (_oInstances.find(pFiled->id()) != nullptr) {
            pFiled->takeNextGeneratedID();
        }
        // The old key is erased only after the instance is filed under its new one, so it stays
        // reachable if insert throws.
        _oInstances.insert(pFiled->id(), pFiled);
        _oInstances.erase(zTaken);
        // Properties gathered under the number belong to the instance that now has it.
        std::map<DWFString, DWFPropertyContainer*>::iterator iCached = _oPropertyCache.find(zTaken);
        if (iCached != _oPropertyCache.end()) {
            delete iCached->second;
            _oPropertyCache.erase(iCached);
        }
        pFiled = nullptr;
    }
    // Only two document-given ids that clash reach here with pFiled still set.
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

// Works in two passes. The first binds each instance to its defined object and links each child id
// that names a known instance; unknown ids are skipped. The second collects the instances still
// without a parent. Roots are chosen only after all linking is done, because a child can precede
// its parent in id order.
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

// A set that was only referenced, and never provided, exists as a placeholder node, so this
// returns an empty vector for it rather than null.
const std::vector<DWFProperty*>* DWFObjectDefinition::findPropertySet(const DWFString& zId) {
    _tPropertySet* pSet = _findSet(zId);
    return pSet == nullptr ? nullptr : pSet->pProperties;
}

void DWFObjectDefinition::_addSet(_tPropertySet* pSet, DWFPropertyContainer& rContainer,
                                  std::unordered_set<const _tPropertySet*>& rVisited) {
    // Referenced sets first, depth first, then the set's own properties, so that a set's own
    // values win over those it inherits. Walked with a stack of its own: chains of references
    // in a document may be far longer than the call stack allows.
    if (!rVisited.insert(pSet).second) {
        return;
    }
    // Each path entry holds a set and the index of the next reference to follow. Example: A refs
    // [B, C] and B refs [C]. A is pushed, then B, then C. C has no references, so it adds its
    // properties and pops, then B adds and pops. A's next reference is C, already visited, so it
    // is skipped, and A adds last. The order is C, B, A.
    std::vector<std::pair<_tPropertySet*, std::size_t> > oPath(1, std::make_pair(pSet, std::size_t(0)));
    while (!oPath.empty()) {
        _tPropertySet* pAt = oPath.back().first;
        std::size_t& rNext = oPath.back().second;
        if (rNext < pAt->oReferences.size()) {
            _tPropertySet* pReferenced = pAt->oReferences[rNext++];
            // A set is marked visited when it is pushed, so a cycle back onto the path, or a set
            // shared by two branches, is followed only once.
            if (rVisited.insert(pReferenced).second) {
                oPath.emplace_back(pReferenced, 0);
            }
            continue;
        }
        for (DWFProperty* pProperty : *pAt->pProperties) {
            rContainer.addProperty(pProperty, false);
        }
        oPath.pop_back();
    }
}

void DWFObjectDefinition::_addSetReferences(DWFIterator<DWFString>* pReferences, DWFPropertyContainer& rContainer,
                                            std::unordered_set<const _tPropertySet*>& rVisited) {
    // Takes ownership of the iterator; ids with no set are skipped.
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
    // pNew frees a container made here if a later step throws; a container the caller passed in is
    // never freed.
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
        std::unordered_set<const _tPropertySet*> oVisited;
        _addSetReferences(pObject->getPropertySetReferences(), *pContainer, oVisited);
        std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(pObject->getPropertiesInOrder());
        for (; pProperties && pProperties->valid(); pProperties->next()) {
            pContainer->addProperty(pProperties->get(), false);
        }
    }
    // A fresh visited set lets the instance's references apply again sets the object already
    // added. They therefore land after the object's own properties and win over them.
    std::unordered_set<const _tPropertySet*> oVisited;
    _addSetReferences(rInstance.getPropertySetReferences(), *pContainer, oVisited);
    std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(rInstance.getPropertiesInOrder());
    for (; pProperties && pProperties->valid(); pProperties->next()) {
        pContainer->addProperty(pProperties->get(), false);
    }
    // Ownership passes to the caller only once filling has succeeded.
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

// A cached container stays owned by the definition, so the caller must not delete it. An unknown
// id throws before anything is cached.
DWFPropertyContainer* DWFObjectDefinition::getCachedInstanceProperties(const DWFString& zInstanceID) {
    std::map<DWFString, DWFPropertyContainer*>::iterator iAt = _oPropertyCache.find(zInstanceID);
    if (iAt != _oPropertyCache.end()) {
        return iAt->second;
    }
    std::unique_ptr<DWFPropertyContainer> pContainer(getInstanceProperties(zInstanceID));
    // If the map insertion throws, the unique_ptr still frees the container.
    _oPropertyCache[zInstanceID] = pContainer.get();
    return pContainer.release();
}

}  // namespace Parvane
