// DWFContent: loading from a package, the reader hooks, unloading and merging.
#include <memory>
#include <set>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/ContentMaps.h"
#include "dwf/package/Property.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

using contentmaps::findIn;
using contentmaps::valuesOf;

namespace {

// Calls fUse for every space-separated piece of zText; empty pieces are dropped.
template <class F>
void forEachID(const DWFString& zText, F fUse) {
    // The text is scanned by index rather than split. "a  b " gives "a" and "b": the double blank
    // and the trailing blank each make an empty piece, which is skipped.
    const std::size_t nChars = zText.chars();
    const DWFWChar* pText = zText;
    std::size_t nStart = 0;
    // A null character buffer is treated as holding no ids.
    while (pText != nullptr && nStart < nChars) {
        std::size_t nEnd = nStart;
        while (nEnd < nChars && pText[nEnd] != u' ') {
            ++nEnd;
        }
        if (nEnd > nStart) {
            fUse(zText.substring(nStart, nEnd - nStart));
        }
        // This skips the blank that ended the piece; when the piece ran to the end of the text,
        // nStart moves past nChars and the loop stops.
        nStart = nEnd + 1;
    }
}

// The set and every set nested in it.
void collectNested(DWFPropertySet* pSet, std::vector<DWFPropertySet*>& rSets) {
    // rSets doubles as a queue. Sets appended during the walk are reached by nAt later, so every
    // depth is covered breadth first without recursion, and anything already in rSets before the
    // call is kept but not walked.
    std::size_t nAt = rSets.size();
    rSets.push_back(pSet);
    for (; nAt < rSets.size(); ++nAt) {
        DWFPropertyContainer::tList oOwned;
        rSets[nAt]->getOwnedPropertyContainers(oOwned);
        for (DWFPropertyContainer* pContainer : oOwned) {
            // Owned containers that are not property sets are left out, along with whatever they
            // own.
            if (DWFPropertySet* pNested = dynamic_cast<DWFPropertySet*>(pContainer)) {
                rSets.push_back(pNested);
            }
        }
    }
}

// The owned nested property sets of a set, in order.
std::vector<DWFPropertySet*> ownedSets(DWFPropertySet* pSet) {
    // Unlike collectNested, this gives only the direct children, in the order
    // getOwnedPropertyContainers lists them.
    std::vector<DWFPropertySet*> oSets;
    DWFPropertyContainer::tList oOwned;
    pSet->getOwnedPropertyContainers(oOwned);
    for (DWFPropertyContainer* pContainer : oOwned) {
        if (DWFPropertySet* pNested = dynamic_cast<DWFPropertySet*>(pContainer)) {
            oSets.push_back(pNested);
        }
    }
    return oSets;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

bool DWFContent::_holdsElements() const {
    // True when any element map or resource index still holds something, as happens after a load
    // that failed after filing some elements.
    return _oClasses.size() || _oFeatures.size() || _oEntities.size() || _oObjects.size() || _oGroups.size() ||
           _oInstances.size() || _oSharedPropertySets.size() || !_oResourceInstances.empty();
}

// Empties the pending-reference and id maps that only matter during a read or a merge. It is
// noexcept, so it can run inside the catch handlers of load and parseContentStream.
void DWFContent::_clearWorkingMaps() noexcept {
    _oPendingBaseClasses.clear();
    _oPendingChildEntities.clear();
    _oPendingGroupMembers.clear();
    _oPendingSetReferences.clear();
    _oNestedPropertySets.clear();
    _oMergeImages.clear();
}

void DWFContent::parseContentStream(DWFInputStream* pStream, DWFXMLCallback& rCallback) {
    // A null stream throws before any parser is built, so no reader state is touched.
    if (pStream == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No stream to parse", "Parvane::DWFContent::parseContentStream");
    }
    try {
        DWFXMLParser oParser(&rCallback);
        oParser.parseDocument(*pStream);
    } catch (...) {
        // A parse the parser gave up (a truncated document, say) leaves the reader mid-way.
        if (DWFContentReader* pReader = dynamic_cast<DWFContentReader*>(&rCallback)) {
            // Both casts are tried because one callback object may be either kind of reader, or
            // both.
            pReader->resetReader();
        }
        if (DWFContentResourceReader* pReader = dynamic_cast<DWFContentResourceReader*>(&rCallback)) {
            pReader->resetReader();
        }
        // The reset deleted the sets still on the reader's stacks; what names them goes too.
        if (DWFContent* pContent = dynamic_cast<DWFContent*>(&rCallback)) {
            pContent->_clearWorkingMaps();
        }
        // The original exception is always rethrown after cleanup, so callers still see why the
        // parse failed.
        throw;
    }
}

void DWFContent::load(DWFContentReader* pFilter, unsigned int nProviderFlags) {
    // Once a load has succeeded, later calls return at once. A failed load leaves _bLoaded false,
    // so load can be called again.
    if (_bLoaded) {
        return;
    }
    if (_pPackageReader == nullptr) {
        OSTREL_THROW(DWFIllegalStateException, u"If a package reader is not set load cannot be called on the content",
                     "Parvane::DWFContent::load");
    }
    // What an earlier failed load filed would collide with the same elements read again.
    if (_holdsElements()) {
        unload(false);
    }
    // The extracted stream is owned here and deleted on every exit, whether or not the parse
    // throws.
    std::unique_ptr<DWFInputStream> pStream(_pPackageReader->extract(getHRef(), false));
    if (!pStream) {
        OSTREL_THROW(DWFDoesNotExistException, u"Requested archive not found in DWF package",
                     "Parvane::DWFContent::load");
    }
    // The reader state is reset before the provider flags and filter for this parse are set.
    DWFContentReader::resetReader();
    DWFContentReader::setProviderFlags(nProviderFlags);
    DWFContentReader::setFilter(pFilter);
    try {
        // The cast chooses the content's own reader base as the callback, so the provide hooks
        // below receive the elements.
        parseContentStream(pStream.get(), static_cast<DWFContentReader&>(*this));
    } catch (...) {
        DWFContentReader::resetReader();
        _clearWorkingMaps();
        throw;
    }
    // After a successful parse the reader and working maps are emptied too, and only then is the
    // content marked loaded.
    DWFContentReader::resetReader();
    _clearWorkingMaps();
    _bLoaded = true;
}

// This variant neither checks nor sets _bLoaded and files nothing itself: the given callback
// receives the whole document.
void DWFContent::load(DWFXMLCallback& rCallback) {
    if (_pPackageReader == nullptr) {
        OSTREL_THROW(DWFIllegalStateException, u"If a package reader is not set load cannot be called on the content",
                     "Parvane::DWFContent::load");
    }
    std::unique_ptr<DWFInputStream> pStream(_pPackageReader->extract(getHRef(), false));
    if (!pStream) {
        OSTREL_THROW(DWFDoesNotExistException, u"Requested archive not found in DWF package",
                     "Parvane::DWFContent::load");
    }
    parseContentStream(pStream.get(), rCallback);
}

// Returns false when the resource has no instances registered, or when bKeepIfModified is set and
// the resource is marked modified; otherwise every instance of the resource is deleted.
bool DWFContent::unloadResourceInstances(const DWFString& zResourceID, bool bKeepIfModified) {
    std::map<DWFString, _tInstanceIndex*>::iterator iResource = _oResourceInstances.find(zResourceID);
    if (iResource == _oResourceInstances.end()) {
        return false;
    }
    if (bKeepIfModified && _oModifiedResources.count(zResourceID) != 0) {
        return false;
    }
    _tInstanceIndex* pIndex = iResource->second;
    for (DWFInstance* pInstance : pIndex->all()) {
        // The _oInstances entry is erased only when the instance filed under that id is this very
        // instance, so another instance under the same id stays filed; the instance itself is
        // deleted either way.
        if (findIn(_oInstances, pInstance->id()) == pInstance) {
            _oInstances.erase(pInstance->id());
        }
        delete pInstance;
    }
    delete pIndex;
    _oResourceInstances.erase(iResource);
    // The modified mark is dropped with the index, so the resource no longer counts as modified.
    _oModifiedResources.erase(zResourceID);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reader hooks

void DWFContent::_discard(DWFPropertySet* pElement) noexcept {
    // An object is detached from its children and from its parent before deletion, so neither side
    // keeps a pointer to the deleted object.
    if (DWFObject* pObject = dynamic_cast<DWFObject*>(pElement)) {
        pObject->removeAllChildren();
        if (pObject->_pParent != nullptr) {
            pObject->_pParent->removeChild(pObject);
        }
    }
    delete pElement;
}

// Only kind-0 entries are set references; they wait in _oPendingSetReferences until
// resolvePropertySets looks up their ids.
void DWFContent::_pendSetReferences(DWFPropertySet* pReferrer, const tUnresolvedList& rUnresolved) {
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        if (rEntry.first == 0) {
            _oPendingSetReferences.emplace(pReferrer, rEntry.second);
        }
    }
}

// Removes the set and every set nested in it from each pending map, so a later resolve never
// touches sets that are about to be deleted.
void DWFContent::_forgetPending(DWFPropertySet* pSet) {
    std::vector<DWFPropertySet*> oSets;
    collectNested(pSet, oSets);
    for (DWFPropertySet* pGone : oSets) {
        _oPendingBaseClasses.erase(pGone);
        _oPendingChildEntities.erase(pGone);
        _oPendingGroupMembers.erase(pGone);
        _oPendingSetReferences.erase(pGone);
        // A nested-set entry is dropped only when the id still maps to this very set, so another
        // set filed under the same id keeps its entry.
        if (findIn(_oNestedPropertySets, pGone->id()) == pGone) {
            _oNestedPropertySets.erase(pGone->id());
        }
    }
}

DWFString DWFContent::_freshInstanceID() {
    // Ids come from the content manager's id provider when a manager is set, and otherwise from
    // the content's own _oReadIDs.
    return _pContentManager != nullptr ? DWFString(getIDProvider().next(true)) : DWFString(_oReadIDs.next(true));
}

namespace {

// Files a read element; a second element of a taken id is refused (its messages are those of
// the add operations) and deleted.
template <class M, class T, class D>
void fileRead(M& rMap, T* pElement, const char16_t* zMessage, const char* zFunction,
              D fDiscard) {
    // A taken id is refused before insertion. The element is discarded and the exception thrown,
    // so the caller must not use the element afterwards.
    if (rMap.find(pElement->id()) != nullptr) {
        fDiscard(pElement);
        OSTREL_THROW(DWFInvalidArgumentException, zMessage, zFunction);
    }
    try {
        // If the insert itself throws, the element is discarded as well. On every failure path the
        // element passed in has been deleted.
        rMap.insert(pElement, false);
    } catch (...) {
        fDiscard(pElement);
        throw;
    }
}

}  // namespace

const char* DWFContent::provideVersion(const char* zVersion) {
    // A null version is stored as an empty string, and the pointer given is returned unchanged.
    _zVersion = DWFString(zVersion != nullptr ? zVersion : "");
    return zVersion;
}

DWFClass* DWFContent::provideClass(DWFClass* pClass, tUnresolvedList& rUnresolved) {
    if (pClass == nullptr) {
        return nullptr;
    }
    // The class is filed before its references are read, so a refused duplicate is deleted before
    // anything points at it.
    fileRead(_oClasses, pClass, u"A class with the provided ID already exists", "Parvane::DWFContent::provideClass",
             _discard);
    pClass->setContent(this);
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        // Base class ids are only pended here, and resolveClasses links them once all classes have
        // been filed.
        if (rEntry.first == 1) {
            _oPendingBaseClasses.emplace(pClass, rEntry.second);
        }
    }
    _pendSetReferences(pClass, rUnresolved);
    return pClass;
}

DWFFeature* DWFContent::provideFeature(DWFFeature* pFeature, tUnresolvedList& rUnresolved) {
    if (pFeature == nullptr) {
        return nullptr;
    }
    fileRead(_oFeatures, pFeature, u"A feature with the provided ID already exists",
             "Parvane::DWFContent::provideFeature", _discard);
    pFeature->setContent(this);
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        if (rEntry.first == 1) {
            // Class ids are resolved at once, against the classes filed so far.
            forEachID(rEntry.second, [&](const DWFString& zId) { addClassToFeature(pFeature, findClass(zId)); });
        }
    }
    _pendSetReferences(pFeature, rUnresolved);
    return pFeature;
}

DWFEntity* DWFContent::provideEntity(DWFEntity* pEntity, tUnresolvedList& rUnresolved) {
    if (pEntity == nullptr) {
        return nullptr;
    }
    fileRead(_oEntities, pEntity, u"An entity with the provided ID already exists",
             "Parvane::DWFContent::provideEntity", _discard);
    pEntity->setContent(this);
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        if (rEntry.first == 1) {
            // Child entity ids are pended for resolveEntities, while kind-2 class ids and kind-3
            // feature ids are looked up at once among the elements filed so far.
            _oPendingChildEntities.emplace(pEntity, rEntry.second);
        } else if (rEntry.first == 2) {
            forEachID(rEntry.second, [&](const DWFString& zId) { addClassToEntity(pEntity, findClass(zId)); });
        } else if (rEntry.first == 3) {
            forEachID(rEntry.second, [&](const DWFString& zId) { addFeatureToEntity(pEntity, findFeature(zId)); });
        }
    }
    _pendSetReferences(pEntity, rUnresolved);
    return pEntity;
}

DWFObject* DWFContent::provideObject(DWFObject* pObject, tUnresolvedList& rUnresolved) {
    if (pObject == nullptr) {
        return nullptr;
    }
    DWFEntity* pEntity = nullptr;
    // The entity is found before the object is filed. The first kind-1 entry names it, and later
    // kind-1 entries are ignored.
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        if (rEntry.first == 1) {
            pEntity = findEntity(rEntry.second);
            break;
        }
    }
    if (pEntity == nullptr) {
        // With no entity, the object is discarded and never filed, so no map or index refers to
        // it.
        _discard(pObject);
        OSTREL_THROW(DWFIllegalStateException, u"An entity could not be found for the object.",
                     "Parvane::DWFContent::provideObject");
    }
    fileRead(_oObjects, pObject, u"An object with the provided ID already exists",
             "Parvane::DWFContent::provideObject", _discard);
    pObject->setContent(this);
    // The object gets its entity link and joins the entity's object index only after filing
    // succeeds.
    pObject->_pEntity = pEntity;
    _oEntityObjectIndex.add(pEntity, pObject);
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        if (rEntry.first == 2) {
            forEachID(rEntry.second, [&](const DWFString& zId) { addFeatureToObject(pObject, findFeature(zId)); });
        }
    }
    _pendSetReferences(pObject, rUnresolved);
    return pObject;
}

DWFObject* DWFContent::provideChildObject(DWFObject* pChild, DWFObject* pParent, tUnresolvedList& rUnresolved) {
    if (pChild == nullptr) {
        return nullptr;
    }
    // Filed first: a refused child is deleted before any parent points at it.
    provideObject(pChild, rUnresolved);
    // The child is attached only after provideObject returned, because a refused child throws out
    // of provideObject before this line.
    addChildObject(pParent, pChild);
    return pChild;
}

DWFGroup* DWFContent::provideGroup(DWFGroup* pGroup, tUnresolvedList& rUnresolved) {
    if (pGroup == nullptr) {
        return nullptr;
    }
    fileRead(_oGroups, pGroup, u"A group with the provided ID already exists", "Parvane::DWFContent::provideGroup",
             _discard);
    pGroup->setContent(this);
    for (const std::pair<int, DWFString>& rEntry : rUnresolved) {
        if (rEntry.first == 1) {
            // Members read already join now; the list is walked again at the end of the
            // groups for those read after the group (members listed already are kept once).
            bool bPending = false;
            // For ids "a b" where a is filed and b is not, a joins now and the whole string "a b"
            // is pended; resolveGroups later walks both ids again.
            forEachID(rEntry.second, [&](const DWFString& zId) {
                if (DWFContentElement* pElement = findElement(zId)) {
                    addElementToGroup(pGroup, pElement);
                } else {
                    bPending = true;
                }
            });
            if (bPending) {
                _oPendingGroupMembers.emplace(pGroup, rEntry.second);
            }
        }
    }
    _pendSetReferences(pGroup, rUnresolved);
    return pGroup;
}

DWFPropertySet* DWFContent::provideSharedProperty(DWFPropertySet* pSet, tUnresolvedList& rUnresolved) {
    if (pSet == nullptr) {
        return nullptr;
    }
    // Set references resolve only at the end of the document, so a displaced set has no
    // referrers yet; it goes with whatever it left pending.
    if (DWFPropertySet* pDisplaced = findSharedPropertySet(pSet->id())) {
        _forgetPending(pDisplaced);
        removeSharedPropertySet(pDisplaced);
    }
    try {
        // If the insertion throws, the new set is deleted here, so the caller must not keep it.
        _oSharedPropertySets.insert(pSet, true);
    } catch (...) {
        delete pSet;
        throw;
    }
    pSet->setContent(this);
    _pendSetReferences(pSet, rUnresolved);
    return pSet;
}

DWFPropertySet* DWFContent::providePropertySet(DWFPropertySet* pSet, DWFPropertyContainer* pOwner,
                                               tUnresolvedList& rUnresolved) {
    if (pSet == nullptr) {
        return nullptr;
    }
    // A set with no owner is deleted and null is returned instead of throwing.
    if (pOwner == nullptr) {
        delete pSet;
        return nullptr;
    }
    try {
        pOwner->addPropertyContainer(pSet);
    } catch (...) {
        delete pSet;
        throw;
    }
    // Nested sets are also filed by id for this read only, so that set references elsewhere in the
    // document can name them.
    _oNestedPropertySets.insert(pSet, true);
    _pendSetReferences(pSet, rUnresolved);
    return pSet;
}

void DWFContent::resolveClasses() {
    // The cast relies on every key of this map being a class, as provideClass files them; the map
    // is emptied after, so a second call does nothing.
    for (const std::pair<DWFPropertySet* const, DWFString>& rEntry : _oPendingBaseClasses) {
        forEachID(rEntry.second,
                  [&](const DWFString& zId) { addBaseClass(static_cast<DWFClass*>(rEntry.first), findClass(zId)); });
    }
    _oPendingBaseClasses.clear();
}

void DWFContent::resolveEntities() {
    // The keys are entities, as only provideEntity pends child ids in the code shown.
    for (const std::pair<DWFPropertySet* const, DWFString>& rEntry : _oPendingChildEntities) {
        forEachID(rEntry.second, [&](const DWFString& zId) {
            addChildEntity(static_cast<DWFEntity*>(rEntry.first), findEntity(zId));
        });
    }
    _oPendingChildEntities.clear();
}

void DWFContent::resolveGroups() {
    for (const std::pair<DWFPropertySet* const, DWFString>& rEntry : _oPendingGroupMembers) {
        forEachID(rEntry.second, [&](const DWFString& zId) {
            addElementToGroup(static_cast<DWFGroup*>(rEntry.first), findElement(zId));
        });
    }
    _oPendingGroupMembers.clear();
}

// Each id is looked up first among the shared sets and then among the nested sets of this read. An
// id in neither is dropped without error, and a set that names itself is skipped.
void DWFContent::resolvePropertySets() {
    for (const std::pair<DWFPropertySet* const, DWFString>& rEntry : _oPendingSetReferences) {
        DWFPropertySet* pReferrer = rEntry.first;
        forEachID(rEntry.second, [&](const DWFString& zId) {
            if (DWFPropertySet* pShared = findSharedPropertySet(zId)) {
                if (pShared != pReferrer) {
                    referenceSharedPropertySet(pReferrer, pShared);
                }
            } else if (DWFPropertySet* pNested = findIn(_oNestedPropertySets, zId)) {
                // Indexed like a shared set, so that the referrer lets go when the owner goes.
                if (pNested != pReferrer) {
                    referenceSharedPropertySet(pReferrer, pNested);
                }
            }
        });
    }
    _oPendingSetReferences.clear();
    // The nested-set map is emptied with the pending references, so nested sets can be referenced
    // only while this read is in progress.
    _oNestedPropertySets.clear();
}

DWFInstance* DWFContent::provideInstance(DWFInstance* pInstance, DWFString& zRenderableID,
                                         DWFString& zResourceObjectID) {
    if (pInstance == nullptr) {
        return nullptr;
    }
    // pOwned deletes the instance on any throw before the end, including a missing renderable.
    // After release, the instance stays filed in _oInstances and the resource index, where
    // unloadResourceInstances deletes it.
    std::unique_ptr<DWFInstance> pOwned(pInstance);
    // Objects are searched before features, so an id held by both resolves to the object.
    DWFRenderable* pRenderable = findObject(zRenderableID);
    if (pRenderable == nullptr) {
        pRenderable = findFeature(zRenderableID);
    }
    if (pRenderable == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"The renderable element for the instance could not be determined.",
                     "Parvane::DWFContent::provideInstance");
    }
    pInstance->setRenderable(pRenderable);
    // An instance without an id, or with one already filed, would displace another that its
    // resource still lists.
    if (pInstance->id().empty() || findIn(_oInstances, pInstance->id()) != nullptr) {
        // For example, an instance read with an empty id, or with an id already filed, is given a
        // fresh id before it is filed.
        pInstance->setId(_freshInstanceID());
    }
    registerResource(zResourceObjectID);
    _tInstanceIndex* pIndex = _oResourceInstances[zResourceObjectID];
    _oInstances.insert(pInstance, true);
    try {
        pIndex->add(pRenderable, pInstance);
    } catch (...) {
        // If the resource index refuses the instance, its _oInstances entry is removed before
        // pOwned deletes it.
        _oInstances.erase(pInstance->id());
        throw;
    }
    pInstance->_pContent = this;
    return pOwned.release();
}

// ---------------------------------------------------------------------------------------------
// Merging

void DWFContent::_mergeProperties(DWFPropertySet* pSource, DWFPropertySet* pDestination, bool bKeepLocal,
                                  bool bExisted) {
    // The set and its nested sets, each with its image and whether the image was there before;
    // walked with a list of its own, for nesting deeper than the call stack allows. Each set's
    // nested images are made in the source's order.
    struct tPair {
        DWFPropertySet* pFrom;
        DWFPropertySet* pInto;
        bool bExisted;
    };
    std::vector<tPair> oPending(1, tPair{pSource, pDestination, bExisted});
    while (!oPending.empty()) {
        const tPair oAt = oPending.back();
        oPending.pop_back();
        // Each source set's image is recorded before its properties are merged, for
        // _acquirePropertySetReferences and _mergeImage to read later.
        _oMergeImages[oAt.pFrom] = oAt.pInto;
        std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(oAt.pFrom->getPropertiesInOrder());
        for (; pProperties && pProperties->valid(); pProperties->next()) {
            DWFProperty* pProperty = pProperties->get();
            // The qualified DWFPropertyContainer lookup matches only the image's own properties,
            // not anything the element override would find on base elements.
            DWFProperty* pLocal =
                oAt.pInto->DWFPropertyContainer::findProperty(pProperty->name(), pProperty->category());
            if (pLocal == nullptr) {
                // A property missing from the image is added. With bKeepLocal false an existing
                // one takes the source's value, type and units: a local Width 3 m and a source
                // Width 5 m becomes 5 m, while with bKeepLocal true it stays 3 m.
                oAt.pInto->addProperty(pProperty, false);
            } else if (!bKeepLocal) {
                pLocal->setValue(pProperty->value());
                pLocal->setType(pProperty->type());
                pLocal->setUnits(pProperty->units());
            }
        }
        for (DWFPropertySet* pNested : ownedSets(oAt.pFrom)) {
            DWFPropertySet* pInto = nullptr;
            // Nested sets are matched by id only inside an image that existed before, and never
            // for an empty id.
            if (oAt.bExisted && !pNested->id().empty()) {
                pInto = dynamic_cast<DWFPropertySet*>(oAt.pInto->findOwnedPropertyContainer(pNested->id()));
            }
            if (pInto != nullptr) {
                oPending.push_back(tPair{pNested, pInto, true});
                continue;
            }
            // An unmatched nested set gets a new image copying its label, set id (closed or open,
            // as in the source), schema id and id.
            pInto = oAt.pInto->addPropertySet(pNested->getLabel());
            if (pNested->isClosed()) {
                pInto->setClosed(pNested->getSetID());
            } else {
                pInto->setSetID(pNested->getSetID());
            }
            pInto->setSchemaID(pNested->getSchemaID());
            pInto->setId(pNested->id());
            oPending.push_back(tPair{pNested, pInto, false});
        }
    }
}

void DWFContent::_acquirePropertySetReferences(DWFPropertySet* pSource, DWFPropertySet* pDestination) {
    // Down the nested sets matched by id, with a list of its own rather than recursion.
    std::vector<std::pair<DWFPropertySet*, DWFPropertySet*> > oPending(1, std::make_pair(pSource, pDestination));
    while (!oPending.empty()) {
        DWFPropertySet* pFrom = oPending.back().first;
        DWFPropertySet* pInto = oPending.back().second;
        oPending.pop_back();
        DWFPropertyContainer::tList oReferenced;
        pFrom->getReferencedPropertyContainers(oReferenced);
        for (DWFPropertyContainer* pContainer : oReferenced) {
            DWFPropertySet* pSet = dynamic_cast<DWFPropertySet*>(pContainer);
            if (pSet == nullptr) {
                continue;
            }
            // Every referenced set needs an image from the copy phase; one without an image throws
            // instead of linking into the other content.
            std::map<DWFPropertySet*, DWFPropertySet*>::iterator iImage = _oMergeImages.find(pSet);
            if (iImage == _oMergeImages.end()) {
                OSTREL_THROW(DWFUnexpectedException, u"Missing a set to set mapping for merging references",
                             "Parvane::DWFContent::_acquirePropertySetReferences");
            }
            referenceSharedPropertySet(pInto, iImage->second);
        }
        // Only nested sets with an id that has a matching owned set in the destination are walked
        // further.
        for (DWFPropertySet* pNested : ownedSets(pFrom)) {
            if (pNested->id().empty()) {
                continue;
            }
            if (DWFPropertySet* pNestedInto =
                    dynamic_cast<DWFPropertySet*>(pInto->findOwnedPropertyContainer(pNested->id()))) {
                oPending.emplace_back(pNested, pNestedInto);
            }
        }
    }
}

void DWFContent::_acquireChildObjects(DWFObject* pSource, DWFObject* pDestination, bool bKeepLocal) {
    // Walked level by level; an object already acquired in this walk is not walked again.
    std::vector<std::pair<DWFObject*, DWFObject*> > oPending(1, std::make_pair(pSource, pDestination));
    // The vector works as a queue read by index. oSeen keeps an object listed under two parents,
    // or under one of its own descendants, from being acquired twice.
    std::set<DWFObject*> oSeen;
    oSeen.insert(pSource);
    for (std::size_t nAt = 0; nAt < oPending.size(); ++nAt) {
        DWFObject* pFrom = oPending[nAt].first;
        DWFObject* pInto = oPending[nAt].second;
        const DWFOrderedVector<DWFObject*>& rChildren = pFrom->getChildren();
        for (std::size_t i = 0; i < rChildren.size(); ++i) {
            DWFObject* pChild = rChildren[i];
            if (!oSeen.insert(pChild).second) {
                continue;
            }
            DWFObject* pLocal = findObject(pChild->id());
            if (pLocal != nullptr) {
                // When local changes are kept, an existing object under another parent throws.
                // Otherwise a parentless local object is attached under pInto, unless it is pInto
                // itself, and one with a different parent is left where it is.
                if (bKeepLocal) {
                    if (pLocal->getParent() != pInto) {
                        OSTREL_THROW(DWFUnexpectedException,
                                     u"Inconsistent object parent-child relationship found during merge.",
                                     "Parvane::DWFContent::_acquireChildObjects");
                    }
                } else if (pLocal->getParent() == nullptr && pLocal != pInto) {
                    addChildObject(pInto, pLocal);
                }
                _mergeProperties(pChild, pLocal, bKeepLocal, true);
            } else {
                // A new object needs the local entity with its source entity's id; entities are
                // copied before objects, so a missing one means the source object has no entity,
                // or its entity has no local copy.
                DWFEntity* pEntity = pChild->getEntity() ? findEntity(pChild->getEntity()->id()) : nullptr;
                if (pEntity == nullptr) {
                    OSTREL_THROW(DWFUnexpectedException, u"Entity corresponding to object was not found in local content.",
                                 "Parvane::DWFContent::_acquireChildObjects");
                }
                pLocal = addObject(pEntity, pInto, pChild->id());
                _mergeProperties(pChild, pLocal, bKeepLocal, false);
            }
            // The child is queued with its image, so the child's own children are walked on the
            // next level.
            oPending.emplace_back(pChild, pLocal);
        }
    }
}

template <class T>
T* DWFContent::_mergeImage(T* pSource, const char16_t* zMessage, const char* zFunction) {
    // An unmapped source throws with the caller's message instead of returning null.
    std::map<DWFPropertySet*, DWFPropertySet*>::iterator iImage = _oMergeImages.find(pSource);
    if (iImage == _oMergeImages.end()) {
        OSTREL_THROW(DWFUnexpectedException, zMessage, zFunction);
    }
    return static_cast<T*>(iImage->second);
}

void DWFContent::mergeContent(DWFContent* pOther, bool bKeepLocal) {
    // A null or self merge does nothing; both contents are loaded first, so the merge sees every
    // element.
    if (pOther == nullptr || pOther == this) {
        return;
    }
    load();
    pOther->load();
    _oMergeImages.clear();
    try {
        // Copy phase: every element of the other content gets its image here.
        for (DWFPropertySet* pSet : valuesOf(pOther->_oSharedPropertySets)) {
            DWFPropertySet* pLocal = findSharedPropertySet(pSet->id());
            bool bExisted = pLocal != nullptr;
            if (!bExisted) {
                pLocal = addSharedPropertySet(pSet->getLabel(), pSet->id());
                if (pSet->isClosed()) {
                    pLocal->setClosed(pSet->getSetID());
                } else {
                    pLocal->setSetID(pSet->getSetID());
                }
                pLocal->setSchemaID(pSet->getSchemaID());
            }
            _mergeProperties(pSet, pLocal, bKeepLocal, bExisted);
        }
        for (DWFClass* pClass : valuesOf(pOther->_oClasses)) {
            DWFClass* pLocal = findClass(pClass->id());
            bool bExisted = pLocal != nullptr;
            // The null argument, cast to select an overload, leaves the new element unlinked; its
            // links are drawn in the reference phase.
            if (!bExisted) pLocal = addClass(static_cast<DWFClass*>(nullptr), pClass->id());
            _mergeProperties(pClass, pLocal, bKeepLocal, bExisted);
        }
        for (DWFFeature* pFeature : valuesOf(pOther->_oFeatures)) {
            DWFFeature* pLocal = findFeature(pFeature->id());
            bool bExisted = pLocal != nullptr;
            if (!bExisted) pLocal = addFeature(static_cast<DWFClass*>(nullptr), pFeature->id());
            _mergeProperties(pFeature, pLocal, bKeepLocal, bExisted);
        }
        for (DWFEntity* pEntity : valuesOf(pOther->_oEntities)) {
            DWFEntity* pLocal = findEntity(pEntity->id());
            bool bExisted = pLocal != nullptr;
            if (!bExisted) pLocal = addEntity(static_cast<DWFEntity*>(nullptr), pEntity->id());
            _mergeProperties(pEntity, pLocal, bKeepLocal, bExisted);
        }
        for (DWFObject* pObject : valuesOf(pOther->_oObjects)) {
            // Child objects are skipped here; they are reached through their root's
            // _acquireChildObjects.
            if (pObject->getParent() != nullptr) {
                continue;
            }
            DWFObject* pLocal = findObject(pObject->id());
            bool bExisted = pLocal != nullptr;
            if (!bExisted) {
                DWFEntity* pEntity = pObject->getEntity() ? findEntity(pObject->getEntity()->id()) : nullptr;
                if (pEntity == nullptr) {
                    OSTREL_THROW(DWFUnexpectedException, u"Entity corresponding to object was not found in local content.",
                                 "Parvane::DWFContent::_mergeObjects");
                }
                pLocal = addObject(pEntity, nullptr, pObject->id());
            }
            _mergeProperties(pObject, pLocal, bKeepLocal, bExisted);
            _acquireChildObjects(pObject, pLocal, bKeepLocal);
        }
        for (DWFGroup* pGroup : valuesOf(pOther->_oGroups)) {
            DWFGroup* pLocal = findGroup(pGroup->id());
            bool bExisted = pLocal != nullptr;
            if (!bExisted) pLocal = addGroup(pGroup->id());
            _mergeProperties(pGroup, pLocal, bKeepLocal, bExisted);
        }

        // Reference phase: the links of the other content, drawn between the images.
        for (DWFPropertySet* pSet : valuesOf(pOther->_oSharedPropertySets)) {
            DWFPropertySet* pLocal = findSharedPropertySet(pSet->id());
            if (pLocal == nullptr) {
                OSTREL_THROW(DWFUnexpectedException, u"Property set was not found for merging references",
                             "Parvane::DWFContent::_mergeRefsSharedProperties");
            }
            _acquirePropertySetReferences(pSet, pLocal);
        }
        // Maps a source element to its image, giving null when none was recorded.
        auto image = [this](DWFPropertySet* pSource) -> DWFPropertySet* {
            std::map<DWFPropertySet*, DWFPropertySet*>::iterator iImage = _oMergeImages.find(pSource);
            return iImage == _oMergeImages.end() ? nullptr : iImage->second;
        };
        for (DWFClass* pClass : valuesOf(pOther->_oClasses)) {
            DWFClass* pLocal = findClass(pClass->id());
            if (pLocal == nullptr) {
                OSTREL_THROW(DWFUnexpectedException, u"Class was not found for merging references",
                             "Parvane::DWFContent::_mergeRefsClasses");
            }
            _acquirePropertySetReferences(pClass, pLocal);
            const DWFOrderedVector<DWFClass*>& rBases = pClass->getBaseClasses();
            for (std::size_t i = 0; i < rBases.size(); ++i) {
                // Bases are mapped through the recorded images, not looked up by id.
                addBaseClass(pLocal, static_cast<DWFClass*>(image(rBases[i])));
            }
        }
        for (DWFFeature* pFeature : valuesOf(pOther->_oFeatures)) {
            DWFFeature* pLocal = findFeature(pFeature->id());
            if (pLocal == nullptr) {
                OSTREL_THROW(DWFUnexpectedException, u"Feature was not found for merging references",
                             "Parvane::DWFContent::_mergeRefsFeatures");
            }
            _acquirePropertySetReferences(pFeature, pLocal);
            const DWFOrderedVector<DWFClass*>& rClasses = pFeature->getClasses();
            for (std::size_t i = 0; i < rClasses.size(); ++i) {
                addClassToFeature(pLocal, static_cast<DWFClass*>(image(rClasses[i])));
            }
        }
        for (DWFEntity* pEntity : valuesOf(pOther->_oEntities)) {
            DWFEntity* pLocal = findEntity(pEntity->id());
            if (pLocal == nullptr) {
                OSTREL_THROW(DWFUnexpectedException, u"Entity was not found for merging references",
                             "Parvane::DWFContent::_mergeRefsEntities");
            }
            _acquirePropertySetReferences(pEntity, pLocal);
            const DWFOrderedVector<DWFEntity*>& rChildren = pEntity->getChildren();
            for (std::size_t i = 0; i < rChildren.size(); ++i) {
                DWFEntity* pChild = static_cast<DWFEntity*>(image(rChildren[i]));
                // An entity that lists itself as a child is not added as its own child.
                if (pChild != pLocal) addChildEntity(pLocal, pChild);
            }
            const DWFOrderedVector<DWFClass*>& rClasses = pEntity->getClasses();
            for (std::size_t i = 0; i < rClasses.size(); ++i) {
                addClassToEntity(pLocal, static_cast<DWFClass*>(image(rClasses[i])));
            }
            const DWFOrderedVector<DWFFeature*>& rFeatures = pEntity->getFeatures();
            for (std::size_t i = 0; i < rFeatures.size(); ++i) {
                addFeatureToEntity(pLocal, static_cast<DWFFeature*>(image(rFeatures[i])));
            }
        }
        for (DWFObject* pObject : valuesOf(pOther->_oObjects)) {
            DWFObject* pLocal = findObject(pObject->id());
            if (pLocal == nullptr) {
                OSTREL_THROW(DWFUnexpectedException, u"Object was not found for merging references",
                             "Parvane::DWFContent::_mergeRefsObjects");
            }
            _acquirePropertySetReferences(pObject, pLocal);
            const DWFOrderedVector<DWFFeature*>& rFeatures = pObject->getFeatures();
            for (std::size_t i = 0; i < rFeatures.size(); ++i) {
                addFeatureToObject(pLocal, static_cast<DWFFeature*>(image(rFeatures[i])));
            }
        }
        for (DWFGroup* pGroup : valuesOf(pOther->_oGroups)) {
            DWFGroup* pLocal = findGroup(pGroup->id());
            if (pLocal == nullptr) {
                OSTREL_THROW(DWFUnexpectedException, u"Group was not found for merging references",
                             "Parvane::DWFContent::_mergeRefsGroups");
            }
            _acquirePropertySetReferences(pGroup, pLocal);
            const DWFOrderedVector<DWFContentElement*>& rMembers = pGroup->getElements();
            for (std::size_t i = 0; i < rMembers.size(); ++i) {
                addElementToGroup(pLocal, static_cast<DWFContentElement*>(image(rMembers[i])));
            }
        }
    } catch (...) {
        // Images are cleared on failure as well; elements already copied in stay in this content.
        _oMergeImages.clear();
        throw;
    }
    _oMergeImages.clear();
}

}  // namespace Parvane
