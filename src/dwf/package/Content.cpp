/*
 * Holds one content document: classes, features, entities, objects, groups, shared property sets
 * and instances, each in an id-keyed map that owns them. Reverse indexes map a referenced element
 * to the elements that refer to it. Every add or remove of a link updates both the referrer's own
 * list and the matching index, so removing an element can find and unlink every referrer before
 * deleting it. Instances are indexed per graphics resource id and then per renderable, and
 * resources they touch are recorded as modified. A content made with a manager starts loaded and
 * takes ids from it; one made with a package reader starts unloaded and streams its part from the
 * reader.
 */
#include "dwf/package/Content.h"

#include <cstring>

#include "dwf/package/ContentManager.h"
#include "dwf/package/ContentMaps.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/utility/WorkCheck.h"
#include "dwf/package/utility/WebHost.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using contentmaps::findIn;
using contentmaps::valuesOf;

namespace {

// A part name is the content id plus this suffix, so id "abc" gives "abc.content.xml".
// parseAttributeList reverses this when only the href is known.
const char* const kPartSuffix = ".content.xml";
const char* const kNamespaceText = "DWF-Content:";
const char* const kSchemaPath = "/global/dwf/content.xsd";

// A new iterator over copies of the items; null when there are none.
template <class T>
DWFIterator<T>* iteratorOver(const std::vector<T>& rItems, bool bEvenEmpty = false) {
    // bEvenEmpty gives an empty iterator instead of null; only findInstanceResourceIDs asks for
    // it.
    if (rItems.empty() && !bEvenEmpty) {
        return nullptr;
    }
    DWFCachingIterator<T>* pIterator = new DWFCachingIterator<T>();
    // If add throws part way, the half-filled iterator is deleted and the exception goes on to the
    // caller.
    try {
        for (const T& rItem : rItems) {
            pIterator->add(rItem);
        }
    } catch (...) {
        delete pIterator;
        throw;
    }
    return pIterator;
}

// Appends pItem to the list unless it is there; true when appended.
template <class T>
bool appendOnce(DWFOrderedVector<T*>& rList, T* pItem) {
    std::size_t nAt = 0;
    // A linear search, so a list never holds the same pointer twice; the index update that follows
    // depends on that.
    if (rList.findFirst(pItem, nAt)) {
        return false;
    }
    rList.push_back(pItem);
    return true;
}

DWFString partName(const DWFString& zId) {
    DWFString zHRef(zId);
    zHRef.append(kPartSuffix);
    return zHRef;
}

// The set and every set nested in it, owned level by level.
void collectNested(DWFPropertySet* pSet, std::vector<DWFPropertySet*>& rSets) {
    // Starts at the set's own slot, so sets already in rSets are left alone. Each set pushed later
    // is scanned in turn, which reaches any depth breadth first without recursion. If A owns B and
    // B owns C, the result is [A, B, C].
    std::size_t nAt = rSets.size();
    rSets.push_back(pSet);
    for (; nAt < rSets.size(); ++nAt) {
        DWFPropertyContainer::tList oOwned;
        rSets[nAt]->getOwnedPropertyContainers(oOwned);
        for (DWFPropertyContainer* pContainer : oOwned) {
            // Owned containers that are not property sets are skipped.
            if (DWFPropertySet* pNested = dynamic_cast<DWFPropertySet*>(pContainer)) {
                rSets.push_back(pNested);
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reverse indexes

template <class K, class V>
bool DWFContent::_Relation<K, V>::remove(K* pKey, V* pValue) {
    // Removes a single pair matching both key and value, then returns at once, because erase has
    // invalidated the iterator.
    typedef typename std::multimap<K*, V*>::iterator tIterator;
    std::pair<tIterator, tIterator> oRange = _oEntries.equal_range(pKey);
    for (tIterator i = oRange.first; i != oRange.second; ++i) {
        if (i->second == pValue) {
            _oEntries.erase(i);
            return true;
        }
    }
    return false;
}

// Drops every pair whose value is pValue, under any key. This is a full scan, and erase returns
// the next iterator so the loop continues safely.
template <class K, class V>
void DWFContent::_Relation<K, V>::removeValue(V* pValue) {
    for (typename std::multimap<K*, V*>::iterator i = _oEntries.begin(); i != _oEntries.end();) {
        if (i->second == pValue) {
            i = _oEntries.erase(i);
        } else {
            ++i;
        }
    }
}

// Returns a copy, so callers may change the relation or the elements' lists while walking the
// result.
template <class K, class V>
std::vector<V*> DWFContent::_Relation<K, V>::values(K* pKey) const {
    std::vector<V*> oValues;
    typedef typename std::multimap<K*, V*>::const_iterator tIterator;
    std::pair<tIterator, tIterator> oRange = _oEntries.equal_range(pKey);
    for (tIterator i = oRange.first; i != oRange.second; ++i) {
        oValues.push_back(i->second);
    }
    return oValues;
}

// ---------------------------------------------------------------------------------------------
// Instance index

void DWFContent::_InstanceIndex::add(DWFRenderable* pRenderable, DWFInstance* pInstance) {
    // An entry keeps the first instance in pFirst, later ones in oMore, and in nOrder the
    // renderable's slot in _oOrder. A renderable already present only gains another instance.
    std::unordered_map<DWFRenderable*, _Entry>::iterator iEntry = _oByRenderable.find(pRenderable);
    if (iEntry != _oByRenderable.end()) {
        iEntry->second.oMore.push_back(pInstance);
        return;
    }
    // The order slot is pushed before the map entry, and popped again if emplace throws, so
    // _oOrder and the map stay in step.
    _oOrder.push_back(pRenderable);
    try {
        // nOrder is the index of the slot just pushed: the fourth renderable added gets nOrder 3.
        _oByRenderable.emplace(pRenderable, _Entry{_oOrder.size() - 1, pInstance, {}});
    } catch (...) {
        _oOrder.pop_back();
        throw;
    }
}

bool DWFContent::_InstanceIndex::has(DWFRenderable* pRenderable) const {
    return _oByRenderable.count(pRenderable) != 0;
}

void DWFContent::_InstanceIndex::appendTo(DWFRenderable* pRenderable, std::vector<DWFInstance*>& rInstances) const {
    std::unordered_map<DWFRenderable*, _Entry>::const_iterator iEntry = _oByRenderable.find(pRenderable);
    if (iEntry != _oByRenderable.end()) {
        // The first instance comes before the later ones, so the result follows insertion order.
        rInstances.push_back(iEntry->second.pFirst);
        rInstances.insert(rInstances.end(), iEntry->second.oMore.begin(), iEntry->second.oMore.end());
    }
}

bool DWFContent::_InstanceIndex::remove(DWFInstance* pInstance) {
    // The entry is found through the instance's renderable. An instance whose renderable has no
    // entry here gives false.
    std::unordered_map<DWFRenderable*, _Entry>::iterator iEntry = _oByRenderable.find(pInstance->getRenderable());
    if (iEntry == _oByRenderable.end()) {
        return false;
    }
    _Entry& rEntry = iEntry->second;
    if (rEntry.pFirst == pInstance) {
        if (rEntry.oMore.empty()) {
            // The slot is set to null rather than erased so that the nOrder of every later
            // renderable stays valid; _oOrder therefore never shrinks.
            _oOrder[rEntry.nOrder] = nullptr;
            _oByRenderable.erase(iEntry);
        } else {
            // The oldest remaining instance is promoted to first, which keeps the per-renderable
            // order intact.
            rEntry.pFirst = rEntry.oMore.front();
            rEntry.oMore.erase(rEntry.oMore.begin());
        }
        return true;
    }
    for (std::vector<DWFInstance*>::iterator i = rEntry.oMore.begin(); i != rEntry.oMore.end(); ++i) {
        if (*i == pInstance) {
            rEntry.oMore.erase(i);
            return true;
        }
    }
    return false;
}

std::vector<DWFInstance*> DWFContent::_InstanceIndex::removeAll(DWFRenderable* pRenderable) {
    std::vector<DWFInstance*> oInstances;
    // The instances are collected before the entry is erased; the caller gets them back to delete.
    appendTo(pRenderable, oInstances);
    std::unordered_map<DWFRenderable*, _Entry>::iterator iEntry = _oByRenderable.find(pRenderable);
    if (iEntry != _oByRenderable.end()) {
        _oOrder[iEntry->second.nOrder] = nullptr;
        _oByRenderable.erase(iEntry);
    }
    return oInstances;
}

std::vector<DWFInstance*> DWFContent::_InstanceIndex::all() const {
    std::vector<DWFInstance*> oAll;
    // Reserves one place per renderable, a lower bound when renderables have several instances.
    oAll.reserve(_oByRenderable.size());
    // Renderables are walked in the order they were first indexed, skipping the null slots left by
    // removals.
    for (DWFRenderable* pRenderable : _oOrder) {
        if (pRenderable != nullptr) {
            appendTo(pRenderable, oAll);
        }
    }
    return oAll;
}

// ---------------------------------------------------------------------------------------------
// Construction and identity

DWFContent::DWFContent(DWFContentManager* pManager, const DWFString& zId)
    : _zVersion("1.0"), _pContentManager(pManager), _pPackageReader(nullptr), _bLoaded(true) {
    // A manager is required because this content takes its ids from the manager's provider.
    if (pManager == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"The content manager pointer cannot be NULL in the content constructor.",
                     "Parvane::DWFContent::DWFContent");
    }
    // An empty id is replaced by the provider's next id, and the href is always derived from the
    // id.
    _zID = zId.empty() ? DWFString(pManager->getIDProvider().next(false)) : zId;
    _zHRef = partName(_zID);
}

// With a reader, the id may be empty and the href is left empty. parseAttributeList or getHRef
// fills it in later.
DWFContent::DWFContent(DWFPackageReader* pReader, const DWFString& zId)
    : _zID(zId), _zVersion("1.0"), _pContentManager(nullptr), _pPackageReader(pReader), _bLoaded(false) {
    if (pReader == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"The package reader pointer cannot be NULL in the content constructor.",
                     "Parvane::DWFContent::DWFContent");
    }
    if (!zId.empty()) {
        _zHRef = partName(zId);
    }
}

DWFContent::~DWFContent() {
    // Elements are deleted before deletion is announced. Anything _notifyDelete throws is
    // swallowed, because a destructor must not let it escape.
    _deleteAll();
    try {
        _notifyDelete();
    } catch (...) {
    }
}

DWFString DWFContent::getHRef() {
    // The href is built from the id on first use, so a reader-made content gets "<id>.content.xml"
    // when no href was read.
    if (_zHRef.empty()) {
        _zHRef = partName(_zID);
    }
    return _zHRef;
}

void DWFContent::setID(const DWFString& zID) {
    // An empty id is ignored, so the id and the href stay as they were.
    if (zID.empty()) {
        return;
    }
    _zID = zID;
    // With a package reader the href is kept, since the part already exists under that name in the
    // package.
    if (_pPackageReader == nullptr) {
        _zHRef = partName(zID);
    }
}

DWFUUID& DWFContent::getIDProvider() {
    // A content made from a package reader has no manager, so asking it for ids throws.
    if (_pContentManager == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"ContentManager was not set for Content",
                     "Parvane::DWFContent::getIDProvider");
    }
    return _pContentManager->getIDProvider();
}

DWFInputStream* DWFContent::getInputStream() {
    // Without a package reader there is nothing to stream and the result is null.
    return _pPackageReader ? _pPackageReader->extract(getHRef(), false) : nullptr;
}

const DWFXMLNamespaceBase& DWFContent::addNamespace(const DWFString& zPrefix, const DWFString& zURI) {
    // The root always declares "dwf" and "schemaLocation"; declaring either again would repeat
    // an attribute and make the document malformed.
    if (zPrefix == DWFString("dwf") || zPrefix == DWFString(DWFXMLVocabulary::Attribute::schemaLocation) ||
        _oNamespaces.count(zPrefix) != 0) {
        // A prefix equal to "dwf" or to the schemaLocation attribute name, or one already added,
        // is refused.
        OSTREL_THROW(DWFUnexpectedException, u"This namespace has already been defined.",
                     "Parvane::DWFContent::addNamespace");
    }
    DWFXMLNamespace oNamespace(zPrefix, zURI);
    // The namespace is stored under its prefix. The returned reference is the stored entry, not
    // the local oNamespace.
    return _oNamespaces.emplace(zPrefix, oNamespace).first->second;
}

// ---------------------------------------------------------------------------------------------
// Adding elements

DWFString DWFContent::_newElementID(const DWFString& zId) {
    return zId.empty() ? DWFString(getIDProvider().next(true)) : zId;
}

// Files a newly made element, which then belongs to the map. On either failure the element is
// deleted, so the caller never holds it.
template <class T, class M>
T* DWFContent::_file(M& rMap, T* pElement, const char16_t* zMessage, const char* zFunction) {
    bool bFiled = false;
    try {
        // Inserting with false files the element only under a free id; a false return means the id
        // is taken and becomes the exception below.
        bFiled = rMap.insert(pElement, false);
    } catch (...) {
        delete pElement;
        throw;
    }
    if (!bFiled) {
        delete pElement;
        OSTREL_THROW(DWFInvalidArgumentException, zMessage, zFunction);
    }
    return pElement;
}

DWFClass* DWFContent::addClass(const tClassVector& rBaseClasses, const DWFString& zId) {
    // The class is filed before its bases are linked, so a failing id check leaves no index
    // entries behind.
    DWFClass* pClass = _file(_oClasses, new DWFClass(_newElementID(zId), this),
                             u"A class with the provided ID already exists", "Parvane::DWFContent::addClass");
    // Nulls and repeats in rBaseClasses are skipped by addBaseClass.
    for (std::size_t i = 0; i < rBaseClasses.size(); ++i) {
        addBaseClass(pClass, rBaseClasses[i]);
    }
    return pClass;
}

DWFClass* DWFContent::addClass(DWFClass* pBaseClass, const DWFString& zId) {
    tClassVector oBases;
    // A null base class gives a class with no bases instead of an error.
    if (pBaseClass != nullptr) {
        oBases.push_back(pBaseClass);
    }
    return addClass(oBases, zId);
}

DWFFeature* DWFContent::addFeature(const tClassVector& rClasses, const DWFString& zId) {
    DWFFeature* pFeature = _file(_oFeatures, new DWFFeature(_newElementID(zId), this),
                                 u"A feature with the provided ID already exists", "Parvane::DWFContent::addFeature");
    for (std::size_t i = 0; i < rClasses.size(); ++i) {
        addClassToFeature(pFeature, rClasses[i]);
    }
    return pFeature;
}

DWFFeature* DWFContent::addFeature(DWFClass* pClass, const DWFString& zId) {
    tClassVector oClasses;
    if (pClass != nullptr) {
        oClasses.push_back(pClass);
    }
    return addFeature(oClasses, zId);
}

DWFEntity* DWFContent::addEntity(const tClassVector& rClasses, DWFEntity* pParent, const DWFString& zId) {
    DWFEntity* pEntity = _file(_oEntities, new DWFEntity(_newElementID(zId), this),
                               u"An entity with the provided ID already exists", "Parvane::DWFContent::addEntity");
    // A null parent links nothing, because addChildEntity ignores null.
    addChildEntity(pParent, pEntity);
    for (std::size_t i = 0; i < rClasses.size(); ++i) {
        addClassToEntity(pEntity, rClasses[i]);
    }
    return pEntity;
}

DWFEntity* DWFContent::addEntity(DWFClass* pClass, DWFEntity* pParent, const DWFString& zId) {
    tClassVector oClasses;
    if (pClass != nullptr) {
        oClasses.push_back(pClass);
    }
    return addEntity(oClasses, pParent, zId);
}

DWFEntity* DWFContent::addEntity(DWFEntity* pParent, const DWFString& zId) {
    return addEntity(tClassVector(), pParent, zId);
}

DWFObject* DWFContent::addObject(DWFEntity* pEntity, DWFObject* pParent, const DWFString& zId) {
    if (pEntity == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Cannot create an object without a valid entity",
                     "Parvane::DWFContent::addObject");
    }
    // The object is filed, then linked under its parent, then indexed under its entity, so
    // findObjectsByEntity finds it.
    DWFObject* pObject = _file(_oObjects, new DWFObject(_newElementID(zId), pEntity, this),
                               u"An object with the provided ID already exists", "Parvane::DWFContent::addObject");
    addChildObject(pParent, pObject);
    _oEntityObjectIndex.add(pEntity, pObject);
    return pObject;
}

DWFGroup* DWFContent::addGroup(const tElementVector& rElements, const DWFString& zId) {
    DWFGroup* pGroup = _file(_oGroups, new DWFGroup(_newElementID(zId), this),
                             u"A group with the provided ID already exists", "Parvane::DWFContent::addGroup");
    for (std::size_t i = 0; i < rElements.size(); ++i) {
        addElementToGroup(pGroup, rElements[i]);
    }
    return pGroup;
}

DWFGroup* DWFContent::addGroup(const DWFString& zId) { return addGroup(tElementVector(), zId); }

DWFPropertySet* DWFContent::addSharedPropertySet(const DWFString& zLabel, const DWFString& zId) {
    // Unlike other elements, a shared set with an id already in use replaces the set filed under
    // that id instead of being refused.
    const DWFString zSetID = _newElementID(zId);
    DWFPropertySet* pSet = new DWFPropertySet(zLabel);
    pSet->setId(zSetID);
    pSet->setContent(this);
    // The displaced set is referenced by elements; they let go of it before it is deleted.
    if (DWFPropertySet* pDisplaced = findIn(_oSharedPropertySets, zSetID)) {
        // The displaced set's referrers drop it and it is deleted before the new set is filed.
        removeSharedPropertySet(pDisplaced);
    }
    try {
        // Inserting with true lets the new set take the id's place. If the insert throws, the new
        // set is deleted.
        _oSharedPropertySets.insert(pSet, true);
    } catch (...) {
        delete pSet;
        throw;
    }
    return pSet;
}

DWFInstance* DWFContent::addInstance(const DWFString& zResourceID, DWFRenderable* pRenderable, int nNode,
                                     unsigned int nGraphicsFlags, int nGeometricVariation) {
    if (pRenderable == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Cannot create an instance without a valid renderable feature or object.",
                     "Parvane::DWFContent::addInstance");
    }
    // Instance ids always come from the provider. A content without a manager therefore throws
    // here, before anything is allocated.
    const DWFString zId(getIDProvider().next(true));
    DWFInstance* pInstance = new DWFInstance(zId, pRenderable, nNode, nGraphicsFlags, nGeometricVariation);
    try {
        // Any instance already filed under the same id is removed and deleted first.
        if (DWFInstance* pDisplaced = findIn(_oInstances, zId)) {
            removeInstance(pDisplaced);
        }
        _oInstances.insert(pInstance, true);
    } catch (...) {
        delete pInstance;
        throw;
    }
    pInstance->_pContent = this;
    // The resource counts as modified as soon as an instance is added to it, and its index is
    // created on first use.
    _oModifiedResources.insert(zResourceID);
    registerResource(zResourceID);
    try {
        // If indexing fails, the instance is unfiled and deleted, so no map keeps a pointer to it.
        _oResourceInstances[zResourceID]->add(pRenderable, pInstance);
    } catch (...) {
        _oInstances.erase(zId);
        delete pInstance;
        throw;
    }
    return pInstance;
}

// ---------------------------------------------------------------------------------------------
// New ids of filed elements

template <class T, class M>
void DWFContent::_refile(M& rMap, T* pElement, const DWFString& zNewId, bool bTakeOver, const char16_t* zMessage,
                         const char* zFunction) {
    // Acts only when the element is filed under its current id, so an element this map does not
    // hold is left alone. The element must still carry its old id here, because that id is the key
    // erased below.
    if (findIn(rMap, pElement->id()) != pElement) {
        return;
    }
    T* pTaken = findIn(rMap, zNewId);
    // A different element already holding the new id blocks the rename, unless bTakeOver lets the
    // entry be overwritten.
    if (pTaken != nullptr && pTaken != pElement && !bTakeOver) {
        OSTREL_THROW(DWFInvalidArgumentException, zMessage, zFunction);
    }
    // The new entry first (it may fail to allocate); an entry of the same id only takes the
    // new text as its key.
    rMap.insertRenamed(zNewId, pElement);
    // When the new id already maps to this element, the entry was only re-keyed, and erasing by
    // the old id would remove it.
    if (pTaken != pElement) {
        rMap.erase(pElement->id());
    }
}

void DWFContent::_renameSet(DWFPropertySet* pSet, const DWFString& zNewId) {
    static const char* const kFunction = "Parvane::DWFPropertySet::setId";
    // Most sets given an id are nested plain sets (written without one); one test settles them.
    if (dynamic_cast<DWFContentElement*>(pSet) == nullptr) {
        // A plain set may sit in the shared map, the nested map, both or neither; _refile skips
        // each map where it is not filed. The nested map never refuses, so its null message is
        // never thrown.
        _refile(_oSharedPropertySets, pSet, zNewId, false, u"A property set with the provided ID already exists",
                kFunction);
        // A document being read files its nested sets by id, a later one of an id winning.
        _refile(_oNestedPropertySets, pSet, zNewId, true, nullptr, kFunction);
    } else if (DWFObject* pObject = dynamic_cast<DWFObject*>(pSet)) {
        _refile(_oObjects, pObject, zNewId, false, u"An object with the provided ID already exists", kFunction);
    } else if (DWFFeature* pFeature = dynamic_cast<DWFFeature*>(pSet)) {
        _refile(_oFeatures, pFeature, zNewId, false, u"A feature with the provided ID already exists", kFunction);
    } else if (DWFEntity* pEntity = dynamic_cast<DWFEntity*>(pSet)) {
        _refile(_oEntities, pEntity, zNewId, false, u"An entity with the provided ID already exists", kFunction);
    } else if (DWFClass* pClass = dynamic_cast<DWFClass*>(pSet)) {
        // Each branch refiles in one map only. A set that is none of these types is not refiled.
        _refile(_oClasses, pClass, zNewId, false, u"A class with the provided ID already exists", kFunction);
    } else if (DWFGroup* pGroup = dynamic_cast<DWFGroup*>(pSet)) {
        _refile(_oGroups, pGroup, zNewId, false, u"A group with the provided ID already exists", kFunction);
    }
}

void DWFContent::_renameInstance(DWFInstance* pInstance, const DWFString& zNewId) {
    _refile(_oInstances, pInstance, zNewId, false, u"An instance with the provided ID already exists",
            "Parvane::DWFInstance::setId");
}

// ---------------------------------------------------------------------------------------------
// Lookups

DWFClass* DWFContent::findClass(const DWFString& zId) { return findIn(_oClasses, zId); }
DWFFeature* DWFContent::findFeature(const DWFString& zId) { return findIn(_oFeatures, zId); }
DWFEntity* DWFContent::findEntity(const DWFString& zId) { return findIn(_oEntities, zId); }
DWFObject* DWFContent::findObject(const DWFString& zId) { return findIn(_oObjects, zId); }
DWFGroup* DWFContent::findGroup(const DWFString& zId) { return findIn(_oGroups, zId); }
DWFInstance* DWFContent::findInstance(const DWFString& zId) { return findIn(_oInstances, zId); }
DWFPropertySet* DWFContent::findSharedPropertySet(const DWFString& zId) { return findIn(_oSharedPropertySets, zId); }

DWFContentElement* DWFContent::findElement(const DWFString& zId) {
    // Maps are tried in this order and the first hit wins, so an object shadows a group or class
    // with the same id.
    if (DWFObject* p = findObject(zId)) return p;
    if (DWFGroup* p = findGroup(zId)) return p;
    if (DWFEntity* p = findEntity(zId)) return p;
    if (DWFFeature* p = findFeature(zId)) return p;
    return findClass(zId);
}

// ---------------------------------------------------------------------------------------------
// Instances and graphics resources

void DWFContent::registerResource(const DWFString& zResourceID) {
    // Each resource id gets one index, created once and kept until unload or deletion.
    if (_oResourceInstances.count(zResourceID) == 0) {
        _tInstanceIndex* pIndex = new _tInstanceIndex();
        try {
            _oResourceInstances.emplace(zResourceID, pIndex);
        } catch (...) {
            delete pIndex;
            throw;
        }
    }
}

void DWFContent::renameResource(const DWFString& zOldID, const DWFString& zNewID) {
    std::map<DWFString, _tInstanceIndex*>::iterator iOld = _oResourceInstances.find(zOldID);
    // An unknown old id, or an unchanged id, leaves everything as it was.
    if (iOld == _oResourceInstances.end() || zOldID == zNewID) {
        return;
    }
    _tInstanceIndex* pIndex = iOld->second;
    // The old entry is taken out before the new id is looked up, so the moved index is not found
    // there again.
    _oResourceInstances.erase(iOld);
    // An index already under the new id gives way: it would otherwise be lost unfreed.
    std::map<DWFString, _tInstanceIndex*>::iterator iNew = _oResourceInstances.find(zNewID);
    if (iNew != _oResourceInstances.end()) {
        // The displaced index's instances are added after the moved one's own. If the moved index
        // held R1 and the displaced one R2, the merged order is R1, R2.
        for (DWFInstance* pInstance : iNew->second->all()) {
            pIndex->add(pInstance->getRenderable(), pInstance);
        }
        delete iNew->second;
        iNew->second = pIndex;
    } else {
        _oResourceInstances.emplace(zNewID, pIndex);
    }
}

bool DWFContent::hasResourceInstances(const DWFString& zResourceID) const {
    return _oResourceInstances.count(zResourceID) != 0;
}

DWFIterator<DWFInstance*>* DWFContent::findInstances(DWFRenderable* pRenderable, const DWFString& zResourceID) {
    if (pRenderable == nullptr) {
        return nullptr;
    }
    std::vector<DWFInstance*> oFound;
    for (const std::pair<const DWFString, _tInstanceIndex*>& rResource : _oResourceInstances) {
        // An empty resource id searches every resource; otherwise only the named one contributes.
        if (!zResourceID.empty() && rResource.first != zResourceID) {
            continue;
        }
        rResource.second->appendTo(pRenderable, oFound);
    }
    return iteratorOver(oFound);
}

DWFIterator<DWFInstance*>* DWFContent::findInstances(const DWFString& zRenderableID, const DWFString& zResourceID) {
    // The id is tried as an object first, then as a feature.
    DWFRenderable* pRenderable = findObject(zRenderableID);
    if (pRenderable == nullptr) {
        pRenderable = findFeature(zRenderableID);
    }
    return pRenderable ? findInstances(pRenderable, zResourceID) : nullptr;
}

DWFIterator<DWFInstance*>* DWFContent::findInstancesByResourceID(const DWFString& zResourceID) {
    std::map<DWFString, _tInstanceIndex*>::iterator iResource = _oResourceInstances.find(zResourceID);
    if (iResource == _oResourceInstances.end()) {
        // An unknown resource throws instead of returning null, unlike the other lookups here.
        OSTREL_THROW(DWFInvalidArgumentException, u"The given resource ID was not found in the map",
                     "Parvane::DWFContent::findInstancesByResourceID");
    }
    return iteratorOver(iResource->second->all());
}

DWFIterator<DWFString>* DWFContent::findInstanceResourceIDs(DWFRenderable* pRenderable) {
    // No resources, or a null renderable, gives null.
    if (_oResourceInstances.empty() || pRenderable == nullptr) {
        return nullptr;
    }
    std::vector<DWFString> oIDs;
    for (const std::pair<const DWFString, _tInstanceIndex*>& rResource : _oResourceInstances) {
        if (rResource.second->has(pRenderable)) {
            oIDs.push_back(rResource.first);
        }
    }
    // Once resources exist, a renderable with no instances gets an empty iterator rather than
    // null.
    return iteratorOver(oIDs, true);
}

DWFIterator<DWFString>* DWFContent::findInstanceResourceIDs(const DWFString& zRenderableID) {
    DWFRenderable* pRenderable = findObject(zRenderableID);
    if (pRenderable == nullptr) {
        pRenderable = findFeature(zRenderableID);
    }
    return findInstanceResourceIDs(pRenderable);
}

DWFIterator<DWFString>* DWFContent::getModifiedResourceIDs() {
    // Null when no resource has been modified.
    return iteratorOver(std::vector<DWFString>(_oModifiedResources.begin(), _oModifiedResources.end()));
}

void DWFContent::removeInstance(DWFInstance* pInstance) {
    if (pInstance == nullptr) {
        return;
    }
    // addInstance indexes an instance under one resource, so the search stops at the first index
    // that held it and marks only that resource modified.
    for (std::pair<const DWFString, _tInstanceIndex*>& rResource : _oResourceInstances) {
        if (rResource.second->remove(pInstance)) {
            _oModifiedResources.insert(rResource.first);
            break;
        }
    }
    // The map entry is erased only when it is this instance, so another instance filed under the
    // same id is not unfiled.
    if (findIn(_oInstances, pInstance->id()) == pInstance) {
        _oInstances.erase(pInstance->id());
    }
    // Deleted even when no index or map held it, so the caller's pointer is invalid afterwards in
    // every case.
    delete pInstance;
}

void DWFContent::removeInstance(const DWFString& zId) {
    if (DWFInstance* pInstance = findInstance(zId)) {
        removeInstance(pInstance);
    }
}

void DWFContent::_removeInstancesOf(DWFRenderable* pRenderable) {
    for (std::pair<const DWFString, _tInstanceIndex*>& rResource : _oResourceInstances) {
        // removeAll hands back every instance of the renderable in this resource and drops its
        // entry; each instance is then unfiled and deleted.
        for (DWFInstance* pInstance : rResource.second->removeAll(pRenderable)) {
            if (findIn(_oInstances, pInstance->id()) == pInstance) {
                _oInstances.erase(pInstance->id());
            }
            delete pInstance;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reverse lookups

namespace {

// Same as iteratorOver: null for an empty list.
template <class T>
DWFIterator<T*>* iteratorOrNull(const std::vector<T*>& rItems) {
    return iteratorOver(rItems);
}

}  // namespace

DWFIterator<DWFClass*>* DWFContent::findClassesByBaseClass(DWFClass* pBaseClass) {
    return iteratorOrNull(_oBaseClassIndex.values(pBaseClass));
}
DWFIterator<DWFClass*>* DWFContent::findClassesByBaseClass(const DWFString& zBaseClassID) {
    DWFClass* p = findClass(zBaseClassID);
    return p ? findClassesByBaseClass(p) : nullptr;
}
DWFIterator<DWFEntity*>* DWFContent::findEntitiesByClass(DWFClass* pClass) {
    return iteratorOrNull(_oClassEntityIndex.values(pClass));
}
DWFIterator<DWFEntity*>* DWFContent::findEntitiesByClass(const DWFString& zClassID) {
    DWFClass* p = findClass(zClassID);
    return p ? findEntitiesByClass(p) : nullptr;
}
DWFIterator<DWFFeature*>* DWFContent::findFeaturesByClass(DWFClass* pClass) {
    return iteratorOrNull(_oClassFeatureIndex.values(pClass));
}
DWFIterator<DWFFeature*>* DWFContent::findFeaturesByClass(const DWFString& zClassID) {
    DWFClass* p = findClass(zClassID);
    return p ? findFeaturesByClass(p) : nullptr;
}
DWFIterator<DWFObject*>* DWFContent::findObjectsByEntity(DWFEntity* pEntity) {
    return iteratorOrNull(_oEntityObjectIndex.values(pEntity));
}
DWFIterator<DWFObject*>* DWFContent::findObjectsByEntity(const DWFString& zEntityID) {
    DWFEntity* p = findEntity(zEntityID);
    return p ? findObjectsByEntity(p) : nullptr;
}
DWFIterator<DWFEntity*>* DWFContent::findEntitiesByFeature(DWFFeature* pFeature) {
    return iteratorOrNull(_oFeatureEntityIndex.values(pFeature));
}
DWFIterator<DWFEntity*>* DWFContent::findEntitiesByFeature(const DWFString& zFeatureID) {
    DWFFeature* p = findFeature(zFeatureID);
    return p ? findEntitiesByFeature(p) : nullptr;
}
DWFIterator<DWFObject*>* DWFContent::findObjectsByFeature(DWFFeature* pFeature) {
    return iteratorOrNull(_oFeatureObjectIndex.values(pFeature));
}
DWFIterator<DWFObject*>* DWFContent::findObjectsByFeature(const DWFString& zFeatureID) {
    DWFFeature* p = findFeature(zFeatureID);
    return p ? findObjectsByFeature(p) : nullptr;
}
DWFIterator<DWFGroup*>* DWFContent::findGroupsByElement(DWFContentElement* pElement) {
    return iteratorOrNull(_oGroupMemberIndex.values(pElement));
}
DWFIterator<DWFGroup*>* DWFContent::findGroupsByElement(const DWFString& zElementID) {
    DWFContentElement* p = findElement(zElementID);
    return p ? findGroupsByElement(p) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// One reference at a time

void DWFContent::addBaseClass(DWFClass* pClass, DWFClass* pBaseClass) {
    // appendOnce guards the index, so each link is recorded once, keyed by the base with the
    // derived class as value.
    if (pClass && pBaseClass && appendOnce(pClass->_oBaseClasses, pBaseClass)) {
        _oBaseClassIndex.add(pBaseClass, pClass);
    }
}
void DWFContent::addClassToEntity(DWFEntity* pEntity, DWFClass* pClass) {
    if (pEntity && pClass && appendOnce(pEntity->_oClasses, pClass)) {
        _oClassEntityIndex.add(pClass, pEntity);
    }
}
void DWFContent::addClassToFeature(DWFFeature* pFeature, DWFClass* pClass) {
    if (pFeature && pClass && appendOnce(pFeature->_oClasses, pClass)) {
        _oClassFeatureIndex.add(pClass, pFeature);
    }
}
void DWFContent::addFeatureToEntity(DWFEntity* pEntity, DWFFeature* pFeature) {
    if (pEntity && pFeature && appendOnce(pEntity->_oFeatures, pFeature)) {
        _oFeatureEntityIndex.add(pFeature, pEntity);
    }
}
void DWFContent::addFeatureToObject(DWFObject* pObject, DWFFeature* pFeature) {
    if (pObject && pFeature && appendOnce(pObject->_oFeatures, pFeature)) {
        _oFeatureObjectIndex.add(pFeature, pObject);
    }
}
void DWFContent::addElementToGroup(DWFGroup* pGroup, DWFContentElement* pElement) {
    // A group cannot be added to itself, and repeats are ignored.
    if (pGroup && pElement && pElement != pGroup && appendOnce(pGroup->_oElements, pElement)) {
        _oGroupMemberIndex.add(pElement, pGroup);
    }
}
void DWFContent::referenceSharedPropertySet(DWFPropertySet* pReferrer, DWFPropertySet* pSharedSet) {
    if (pReferrer == nullptr || pSharedSet == nullptr) {
        return;
    }
    DWFPropertyContainer::tList oReferenced;
    pReferrer->getReferencedPropertyContainers(oReferenced);
    // A set the referrer already lists is not referenced again, so the index holds one pair per
    // link.
    for (DWFPropertyContainer* pContainer : oReferenced) {
        if (pContainer == pSharedSet) {
            return;
        }
    }
    pReferrer->referencePropertySet(pSharedSet);
    _oSharedSetIndex.add(pSharedSet, pReferrer);
}
void DWFContent::addChildEntity(DWFEntity* pParent, DWFEntity* pChild) {
    if (pParent && pChild && pParent != pChild) {
        pParent->addChild(pChild);
    }
}
void DWFContent::addChildObject(DWFObject* pParent, DWFObject* pChild) {
    if (pParent && pChild && pParent != pChild) {
        pParent->addChild(pChild);
    }
}

void DWFContent::removeBaseClass(DWFClass* pClass, DWFClass* pBaseClass) {
    if (pClass && pBaseClass && pClass->_oBaseClasses.removeValue(pBaseClass)) {
        _oBaseClassIndex.remove(pBaseClass, pClass);
    }
}
void DWFContent::removeClassFromEntity(DWFEntity* pEntity, DWFClass* pClass) {
    if (pEntity && pClass && pEntity->_oClasses.removeValue(pClass)) {
        _oClassEntityIndex.remove(pClass, pEntity);
    }
}
void DWFContent::removeClassFromFeature(DWFFeature* pFeature, DWFClass* pClass) {
    if (pFeature && pClass && pFeature->_oClasses.removeValue(pClass)) {
        _oClassFeatureIndex.remove(pClass, pFeature);
    }
}
void DWFContent::removeFeatureFromEntity(DWFEntity* pEntity, DWFFeature* pFeature) {
    if (pEntity && pFeature && pEntity->_oFeatures.removeValue(pFeature)) {
        _oFeatureEntityIndex.remove(pFeature, pEntity);
    }
}
void DWFContent::removeFeatureFromObject(DWFObject* pObject, DWFFeature* pFeature) {
    if (pObject && pFeature && pObject->_oFeatures.removeValue(pFeature)) {
        _oFeatureObjectIndex.remove(pFeature, pObject);
    }
}
void DWFContent::removeElementFromGroup(DWFGroup* pGroup, DWFContentElement* pElement) {
    if (pGroup && pElement && pGroup->_oElements.removeValue(pElement)) {
        _oGroupMemberIndex.remove(pElement, pGroup);
    }
}
void DWFContent::unreferenceSharedPropertySet(DWFPropertySet* pReferrer, DWFPropertySet* pSharedSet) {
    if (pReferrer == nullptr || pSharedSet == nullptr) {
        return;
    }
    bool bListed = false;
    // Every listing of the shared set is removed, but the index holds one pair per link, so a
    // single remove follows.
    while (pReferrer->removeReferencedPropertyContainer(pSharedSet)) {
        bListed = true;
    }
    if (bListed) {
        _oSharedSetIndex.remove(pSharedSet, pReferrer);
    }
}
void DWFContent::removeChildEntity(DWFEntity* pParent, DWFEntity* pChild) {
    if (pParent && pChild) {
        pParent->removeChild(pChild);
    }
}
void DWFContent::removeChildObject(DWFObject* pParent, DWFObject* pChild) {
    if (pParent && pChild) {
        pParent->removeChild(pChild);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole elements

void DWFContent::_dropFromGroups(DWFContentElement* pElement) {
    // Each group that lists the element drops it; then every index pair keyed by the element goes
    // in one step.
    for (DWFGroup* pGroup : _oGroupMemberIndex.values(pElement)) {
        pGroup->_oElements.removeValue(pElement);
    }
    _oGroupMemberIndex.removeKey(pElement);
}

void DWFContent::_unlinkPropertySets(DWFPropertySet* pSet) {
    // The set and the sets nested in it all go with it: whoever references any of them must
    // let go, and the references they make leave the index.
    std::vector<DWFPropertySet*> oGoing;
    // oGoing holds the set itself followed by all sets nested in it.
    collectNested(pSet, oGoing);
    for (DWFPropertySet* pGoing : oGoing) {
        // Every referrer of a going set drops all its listings of that set. The pairs keyed by the
        // going set then leave the index.
        for (DWFPropertySet* pReferrer : _oSharedSetIndex.values(pGoing)) {
            while (pReferrer->removeReferencedPropertyContainer(pGoing)) {
            }
        }
        _oSharedSetIndex.removeKey(pGoing);
    }
    // A second pass drops the pairs in which a going set is the referrer. If nested set N
    // references shared set S, the pair (S, N) goes here.
    for (DWFPropertySet* pGoing : oGoing) {
        _oSharedSetIndex.removeValue(pGoing);
    }
}

void DWFContent::removeClass(DWFClass* pClass) {
    // Only a class filed here under its own id is removed; any other pointer is ignored.
    if (pClass == nullptr || findClass(pClass->id()) != pClass) {
        return;
    }
    // The class stops being a derived class of its bases, then its derived classes, entities and
    // features drop it, and the index keys for it go.
    for (std::size_t i = 0; i < pClass->_oBaseClasses.size(); ++i) {
        _oBaseClassIndex.remove(pClass->_oBaseClasses[i], pClass);
    }
    for (DWFClass* pDerived : _oBaseClassIndex.values(pClass)) {
        pDerived->_oBaseClasses.removeValue(pClass);
    }
    _oBaseClassIndex.removeKey(pClass);
    for (DWFEntity* pEntity : _oClassEntityIndex.values(pClass)) {
        pEntity->_oClasses.removeValue(pClass);
    }
    _oClassEntityIndex.removeKey(pClass);
    for (DWFFeature* pFeature : _oClassFeatureIndex.values(pClass)) {
        pFeature->_oClasses.removeValue(pClass);
    }
    _oClassFeatureIndex.removeKey(pClass);
    _dropFromGroups(pClass);
    _unlinkPropertySets(pClass);
    _oClasses.erase(pClass->id());
    delete pClass;
}

void DWFContent::removeClass(const DWFString& zId) { removeClass(findClass(zId)); }

void DWFContent::removeEntity(DWFEntity* pEntity) {
    if (pEntity == nullptr || findEntity(pEntity->id()) != pEntity) {
        return;
    }
    // The parents are copied so the loop does not walk a list that removeChild may change.
    const DWFOrderedVector<DWFEntity*> oParents(pEntity->_oParents);
    for (std::size_t i = 0; i < oParents.size(); ++i) {
        oParents[i]->removeChild(pEntity);
    }
    pEntity->removeAllChildren();
    for (std::size_t i = 0; i < pEntity->_oClasses.size(); ++i) {
        _oClassEntityIndex.remove(pEntity->_oClasses[i], pEntity);
    }
    pEntity->_oClasses.clear();
    for (std::size_t i = 0; i < pEntity->_oFeatures.size(); ++i) {
        _oFeatureEntityIndex.remove(pEntity->_oFeatures[i], pEntity);
    }
    pEntity->_oFeatures.clear();
    // Removing an object also removes its children, which may realise this entity too: take
    // the first remaining one each time.
    for (std::vector<DWFObject*> oObjects = _oEntityObjectIndex.values(pEntity); !oObjects.empty();
         oObjects = _oEntityObjectIndex.values(pEntity)) {
        // removeObject changes the index, so the list is fetched again after each removal until
        // none remain.
        removeObject(oObjects.front());
    }
    _dropFromGroups(pEntity);
    _unlinkPropertySets(pEntity);
    _oEntities.erase(pEntity->id());
    delete pEntity;
}

void DWFContent::removeEntity(const DWFString& zId) { removeEntity(findEntity(zId)); }

void DWFContent::removeObject(DWFObject* pObject) {
    if (pObject == nullptr || findObject(pObject->id()) != pObject) {
        return;
    }
    // The object and its descendants, every one after its parent; removed in the reverse
    // order, so each goes once its children are gone. No recursion: a tree of objects may be
    // nested deeper than the call stack allows.
    std::vector<DWFObject*> oTree(1, pObject);
    // Breadth first: a parent always stands before its children, and each child is appended when
    // its parent is reached.
    for (std::size_t nAt = 0; nAt < oTree.size(); ++nAt) {
        // A descendant this content does not hold is not expanded, so what hangs below it is left
        // untouched.
        if (nAt != 0 && findObject(oTree[nAt]->id()) != oTree[nAt]) {
            continue;  // only unlinked, with what hangs on it
        }
        const DWFOrderedVector<DWFObject*>& rChildren = oTree[nAt]->_oChildren;
        for (std::size_t i = 0; i < rChildren.size(); ++i) {
            oTree.push_back(rChildren[i]);
        }
    }
    // Walked backwards, so children go before parents. For P with child C and C with child G, the
    // tree is [P, C, G] and removal runs G, C, P.
    for (std::size_t nAt = oTree.size(); nAt-- > 0;) {
        DWFObject* pGoing = oTree[nAt];
        if (nAt != 0 && findObject(pGoing->id()) != pGoing) {
            // A child the content does not hold is only unlinked.
            pGoing->_pParent->removeChild(pGoing);
            continue;
        }
        _removeChildlessObject(pGoing);
    }
}

void DWFContent::_removeChildlessObject(DWFObject* pObject) {
    // The object leaves its entity's index and its parent before its instances, feature links,
    // groups and property set links are dropped.
    _oEntityObjectIndex.remove(pObject->_pEntity, pObject);
    if (pObject->_pParent != nullptr) {
        pObject->_pParent->removeChild(pObject);
    }
    // Every instance that renders the object, in any resource, is unfiled and deleted.
    _removeInstancesOf(pObject);
    for (std::size_t i = 0; i < pObject->_oFeatures.size(); ++i) {
        _oFeatureObjectIndex.remove(pObject->_oFeatures[i], pObject);
    }
    pObject->_oFeatures.clear();
    _dropFromGroups(pObject);
    _unlinkPropertySets(pObject);
    _oObjects.erase(pObject->id());
    delete pObject;
}

void DWFContent::removeObject(const DWFString& zId) { removeObject(findObject(zId)); }

void DWFContent::removeFeature(DWFFeature* pFeature) {
    if (pFeature == nullptr || findFeature(pFeature->id()) != pFeature) {
        return;
    }
    // Instances go first, then class links, then the entities and objects that list the feature.
    _removeInstancesOf(pFeature);
    for (std::size_t i = 0; i < pFeature->_oClasses.size(); ++i) {
        _oClassFeatureIndex.remove(pFeature->_oClasses[i], pFeature);
    }
    pFeature->_oClasses.clear();
    for (DWFEntity* pEntity : _oFeatureEntityIndex.values(pFeature)) {
        pEntity->_oFeatures.removeValue(pFeature);
    }
    _oFeatureEntityIndex.removeKey(pFeature);
    for (DWFObject* pObject : _oFeatureObjectIndex.values(pFeature)) {
        pObject->_oFeatures.removeValue(pFeature);
    }
    _oFeatureObjectIndex.removeKey(pFeature);
    _dropFromGroups(pFeature);
    _unlinkPropertySets(pFeature);
    _oFeatures.erase(pFeature->id());
    delete pFeature;
}

void DWFContent::removeFeature(const DWFString& zId) { removeFeature(findFeature(zId)); }

void DWFContent::removeGroup(DWFGroup* pGroup) {
    if (pGroup == nullptr || findGroup(pGroup->id()) != pGroup) {
        return;
    }
    // Index pairs for the group's members go first, then the group itself leaves any groups that
    // hold it.
    for (std::size_t i = 0; i < pGroup->_oElements.size(); ++i) {
        _oGroupMemberIndex.remove(pGroup->_oElements[i], pGroup);
    }
    pGroup->_oElements.clear();
    _dropFromGroups(pGroup);
    _unlinkPropertySets(pGroup);
    _oGroups.erase(pGroup->id());
    delete pGroup;
}

void DWFContent::removeGroup(const DWFString& zId) { removeGroup(findGroup(zId)); }

void DWFContent::removeSharedPropertySet(DWFPropertySet* pSharedSet) {
    // Only a set filed as shared under its own id is removed; nested sets are left alone.
    if (pSharedSet == nullptr || findSharedPropertySet(pSharedSet->id()) != pSharedSet) {
        return;
    }
    _unlinkPropertySets(pSharedSet);
    _oSharedPropertySets.erase(pSharedSet->id());
    delete pSharedSet;
}

void DWFContent::removeSharedPropertySet(const DWFString& zId) { removeSharedPropertySet(findSharedPropertySet(zId)); }

// ---------------------------------------------------------------------------------------------
// Unloading

void DWFContent::_deleteAll() noexcept {
    // Instances and resource indexes go first, then each kind of element and the shared sets. An
    // exception stops the deleting but not the clearing below.
    try {
        for (DWFInstance* p : valuesOf(_oInstances)) delete p;
        for (std::pair<const DWFString, _tInstanceIndex*>& rResource : _oResourceInstances) delete rResource.second;
        for (DWFObject* p : valuesOf(_oObjects)) delete p;
        for (DWFGroup* p : valuesOf(_oGroups)) delete p;
        for (DWFEntity* p : valuesOf(_oEntities)) delete p;
        for (DWFFeature* p : valuesOf(_oFeatures)) delete p;
        for (DWFClass* p : valuesOf(_oClasses)) delete p;
        for (DWFPropertySet* p : valuesOf(_oSharedPropertySets)) delete p;
    } catch (...) {
    }
    // After clearing, no map or index keeps a pointer to deleted memory.
    _oInstances.clear();
    _oResourceInstances.clear();
    _oObjects.clear();
    _oGroups.clear();
    _oEntities.clear();
    _oFeatures.clear();
    _oClasses.clear();
    _oSharedPropertySets.clear();
    _oModifiedResources.clear();
    _oBaseClassIndex.clear();
    _oClassEntityIndex.clear();
    _oClassFeatureIndex.clear();
    _oEntityObjectIndex.clear();
    _oFeatureEntityIndex.clear();
    _oFeatureObjectIndex.clear();
    _oGroupMemberIndex.clear();
    _oSharedSetIndex.clear();
}

bool DWFContent::unload(bool bKeepIfModified) {
    // With bKeepIfModified, a content with modified resources is kept and false is returned.
    if (bKeepIfModified && !_oModifiedResources.empty()) {
        return false;
    }
    _deleteAll();
    _clearWorkingMaps();
    // Marked unloaded after everything is deleted, whichever constructor made the content.
    _bLoaded = false;
    return true;
}

void DWFContent::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        return;
    }
    bool bHRef = false, bID = false;
    // The walk stops at the first null name or null value, and each attribute counts only at its
    // first occurrence.
    for (std::size_t i = 0; ppAttributeList[i] != nullptr && ppAttributeList[i + 1] != nullptr; i += 2) {
        const char* zName = ppAttributeList[i];
        // A name beginning with the first four characters of the dwf prefix has them stripped
        // before it is compared.
        if (std::strncmp(zName, DWFXMLVocabulary::Prefix::dwf, 4) == 0) {
            zName += 4;
        }
        if (!bHRef && std::strcmp(zName, DWFXMLVocabulary::Attribute::href) == 0) {
            bHRef = true;
            _zHRef = DWFString(ppAttributeList[i + 1]);
        } else if (!bID && std::strcmp(zName, DWFXMLVocabulary::Attribute::contentId) == 0) {
            bID = true;
            _zID = DWFString(ppAttributeList[i + 1]);
        }
    }
    // An id is derived from the href only when an href was read and the id is still empty.
    if (_zHRef.empty() || !_zID.empty()) {
        return;
    }
    const long nAt = _zHRef.find(DWFString(kPartSuffix));
    if (nAt < 0) {
        OSTREL_THROW(DWFUnexpectedException, u"The content ID could not be determined",
                     "Parvane::DWFContent::parseAttributeList");
    }
    // "abc.content.xml" gives the id "abc". An href that starts with the suffix gives an empty id,
    // and one without the suffix has already thrown above.
    _zID = (nAt == 0) ? DWFString() : _zHRef.substring(0, static_cast<std::size_t>(nAt));
}

// ---------------------------------------------------------------------------------------------
// XML

void DWFContent::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Flags are tested in priority order, manifest, then content, then section content, and only
    // one form is written. Flags without any of these write nothing.
    if (nFlags & eManifest) {
        _serializeManifestEntry(rSerializer);
    } else if (nFlags & eContent) {
        _serializeDocument(rSerializer, nFlags);
    } else if (nFlags & eSectionContent) {
        _serializeInstances(rSerializer, nFlags);
    }
}

void DWFContent::_serializeManifestEntry(DWFXMLSerializer& rSerializer) {
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Content), DWFString(DWFXMLVocabulary::Prefix::dwf));
    // getHRef may build the href from the id at this point.
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::href), getHRef());
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::contentId), _zID);
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::mime), DWFString("text/xml"));
    rSerializer.endElement();
}

void DWFContent::_serializeDocument(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    const DWFString zListPrefix(DWFXMLVocabulary::Prefix::dwf);
    const DWFString zDeclaration("xmlns:");
    DWFString zNamespace(kNamespaceText);
    zNamespace.append(_zVersion);
    DWFString zSchema(zNamespace);
    zSchema.append(" ");
    zSchema.append(DWFWebHost::kAddress);
    zSchema.append(kSchemaPath);

    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Content), namespaceXML(nFlags));
    // The root declares the dwf namespace "DWF-Content:" plus the version, and a schemaLocation of
    // that namespace, a space, the web host's address and the schema path.
    rSerializer.addAttribute(DWFString("dwf"), zNamespace, zDeclaration);
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::schemaLocation), zSchema, zDeclaration);
    // Added namespaces follow in key order, each written as an xmlns declaration.
    for (const std::pair<const DWFString, DWFXMLNamespace>& rNamespace : _oNamespaces) {
        rSerializer.addAttribute(rNamespace.first, rNamespace.second.xmlns(), zDeclaration);
    }
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::version), _zVersion);

    // Each list element is written only when non-empty, in this order: shared sets, classes,
    // features, entities, objects, groups.
    if (_oSharedPropertySets.size() != 0) {
        rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::SharedProperties), zListPrefix);
        for (DWFPropertySet* pSet : valuesOf(_oSharedPropertySets)) {
            DWFWorkCheck::tick();
            pSet->getSerializable().serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    }
    if (_oClasses.size() != 0) {
        rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Classes), zListPrefix);
        for (DWFClass* pClass : valuesOf(_oClasses)) {
            DWFWorkCheck::tick();
            pClass->getSerializable().serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    }
    if (_oFeatures.size() != 0) {
        rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Features), zListPrefix);
        for (DWFFeature* pFeature : valuesOf(_oFeatures)) {
            DWFWorkCheck::tick();
            pFeature->getSerializable().serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    }
    if (_oEntities.size() != 0) {
        rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Entities), zListPrefix);
        for (DWFEntity* pEntity : valuesOf(_oEntities)) {
            DWFWorkCheck::tick();
            pEntity->getSerializable().serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    }
    if (_oObjects.size() != 0) {
        rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Objects), zListPrefix);
        // Child objects are written inside their parents.
        for (DWFObject* pObject : valuesOf(_oObjects)) {
            DWFWorkCheck::tick();
            // Only objects without a parent are written at this level.
            if (pObject->getParent() == nullptr) {
                pObject->getSerializable().serializeXML(rSerializer, nFlags);
            }
        }
        rSerializer.endElement();
    }
    if (_oGroups.size() != 0) {
        rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Groups), zListPrefix);
        for (DWFGroup* pGroup : valuesOf(_oGroups)) {
            DWFWorkCheck::tick();
            pGroup->getSerializable().serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

void DWFContent::_serializeInstances(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Without a current resource id, or with one that has no index, nothing is written, not even
    // an empty "Instances" element.
    if (_zSerializingResourceID.empty()) {
        return;
    }
    std::map<DWFString, _tInstanceIndex*>::iterator iResource = _oResourceInstances.find(_zSerializingResourceID);
    if (iResource == _oResourceInstances.end()) {
        return;
    }
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Instances), namespaceXML(nFlags));
    // Instances come out grouped by renderable, in the order the renderables were first indexed.
    for (DWFInstance* pInstance : iResource->second->all()) {
        DWFWorkCheck::tick();
        pInstance->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
}

}  // namespace Parvane
