/*
 * Implements a nestable property set whose sets own or reference other sets, with lookups,
 * collection and XML writing that walk that graph. The walks use explicit lists and visited sets
 * rather than unbounded recursion, so cycles made by references end. Adding a set passes this
 * set's content down the new subtree through setContent, and addPropertySet also records the
 * parent. findProperty searches breadth first, and findPropertySet recurses depth first with one
 * shared visited set. The getAll and getPropertySets calls gather results into vectors and hand
 * them out as caching iterators, and _serializeXML writes nested plain sets with a stack of open
 * elements.
 */
#include "dwf/package/PropertySet.h"

#include <cstring>
#include <typeinfo>
#include <utility>

#include "dwf/package/Content.h"
#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Copies the items into a new caching iterator for the caller. An empty vector gives null rather
// than an empty iterator, which is how the getters report that nothing was found. If an add
// throws, the partly filled iterator is deleted before the exception goes on.
template <class T>
DWFIterator<T>* iteratorOver(const std::vector<T>& rItems) {
    if (rItems.empty()) {
        return nullptr;
    }
    DWFCachingIterator<T>* pIterator = new DWFCachingIterator<T>();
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

}  // namespace

// A new set is open, has no content and no parent, and has no schema record until a schema id or
// set id is assigned.
DWFPropertySet::DWFPropertySet(const DWFString& zLabel)
    : _zLabel(zLabel), _bClosed(false), _pContent(nullptr), _pParent(nullptr) {}

DWFPropertySet::~DWFPropertySet() {}

void DWFPropertySet::setClosed(const DWFString& zSetID) {
    // The id is checked before anything changes, so an empty id leaves both the set id and the
    // closed flag as they were.
    if (zSetID.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException,
                     u"A property set cannot be made closed without providing a Set ID.",
                     "Parvane::DWFPropertySet::setClosed");
    }
    setSetID(zSetID);
    _bClosed = true;
}

void DWFPropertySet::setId(DWFString zId) {
    // The content is told while the old id is still in place, so if it refuses the new id by
    // throwing, the container's id stays unchanged.
    if (_pContent != nullptr) {
        _pContent->_renameSet(this, zId);
    }
    DWFPropertyContainer::setId(std::move(zId));
}

void DWFPropertySet::setContent(DWFContent* pContent) {
    // Null is ignored, so this call cannot detach a set from its content.
    if (pContent == nullptr || pContent == _pContent) {
        return;
    }
    // Down the nested sets with a list of its own rather than recursion: nesting may be deeper
    // than the call stack allows. A set of this content already stops the walk, as it would.
    _pContent = pContent;
    // Example: A owns B and B owns C. A.setContent(K) sets A and pushes B, then sets B and pushes
    // C, then sets C, and the list empties.
    tSetList oPending;
    _ownedSets(oPending);
    while (!oPending.empty()) {
        DWFPropertySet* pSet = oPending.back();
        oPending.pop_back();
        if (pSet->_pContent != pContent) {
            pSet->_pContent = pContent;
            pSet->_ownedSets(oPending);
        }
    }
}

void DWFPropertySet::addPropertyContainer(DWFPropertyContainer* pContainer) {
    // Unlike addPropertySet, this path gives the added set only this set's content and leaves its
    // parent as it was.
    DWFPropertySet* pSet = dynamic_cast<DWFPropertySet*>(pContainer);
    if (pSet == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException,
                     u"Property sets only accept property set derived classes as containers to add.",
                     "Parvane::DWFPropertySet::addPropertyContainer");
    }
    if (pSet == this) {
        return;
    }
    pSet->setContent(_pContent);
    _appendOwned(pSet);
}

void DWFPropertySet::referencePropertyContainer(DWFPropertyContainer* pContainer) {
    DWFPropertySet* pSet = dynamic_cast<DWFPropertySet*>(pContainer);
    if (pSet == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException,
                     u"Property sets only accept property set derived classes as containers to reference.",
                     "Parvane::DWFPropertySet::referencePropertyContainer");
    }
    // A reference leaves the referenced set's content and parent untouched.
    DWFPropertyContainer::referencePropertyContainer(pSet);
}

void DWFPropertySet::addPropertySet(DWFPropertySet* pSet) {
    if (pSet == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"Property container was null",
                     "Parvane::DWFPropertySet::addPropertySet");
    }
    // A set owning itself would delete itself from its own destructor.
    if (pSet == this) {
        return;
    }
    // The content is passed down the subtree before the set joins the owned list.
    pSet->setContent(_pContent);
    pSet->_pParent = this;
    _appendOwned(pSet);
}

DWFPropertySet* DWFPropertySet::addPropertySet(const DWFString& zLabel) {
    DWFPropertySet* pSet = new DWFPropertySet(zLabel);
    // If adding throws, the new set is deleted here because no owner took it.
    try {
        addPropertySet(pSet);
    } catch (...) {
        delete pSet;
        throw;
    }
    return pSet;
}

void DWFPropertySet::referencePropertySet(DWFPropertySet* pSet) {
    // Null is ignored silently here, whereas referencePropertyContainer throws for null because
    // the cast fails.
    if (pSet != nullptr) {
        DWFPropertyContainer::referencePropertyContainer(pSet);
    }
}

const DWFString& DWFPropertySet::_key(teKeyType eKey) const {
    switch (eKey) {
        case eSchemaID:
            return getSchemaID();
        case eSetID:
            return getSetID();
        case eContainerID:
        // An unknown key kind falls back to the container id.
        default:
            return id();
    }
}

// Non-set containers are skipped. The list is appended to and never cleared, so callers can build
// one level from several sets.
void DWFPropertySet::_ownedSets(tSetList& rSets) const {
    for (DWFPropertyContainer* pContainer : _ownedContainers()) {
        if (DWFPropertySet* pSet = dynamic_cast<DWFPropertySet*>(pContainer)) {
            rSets.push_back(pSet);
        }
    }
}

void DWFPropertySet::_referencedSets(tSetList& rSets) const {
    for (DWFPropertyContainer* pContainer : _referencedContainers()) {
        if (DWFPropertySet* pSet = dynamic_cast<DWFPropertySet*>(pContainer)) {
            rSets.push_back(pSet);
        }
    }
}

DWFPropertySet* DWFPropertySet::findPropertySet(const DWFString& zKey, teKeyType eKey) {
    // Each search starts with an empty visited set, so earlier searches do not affect the result.
    _tVisited oVisited;
    return _findPropertySet(zKey, eKey, oVisited);
}

DWFPropertySet* DWFPropertySet::_findPropertySet(const DWFString& zKey, teKeyType eKey, _tVisited& rVisited) {
    // A set already searched found nothing then and finds nothing now.
    if (!rVisited.insert(this).second) {
        return nullptr;
    }
    // Pass 0 handles the owned sets and pass 1 the referenced ones. Example: A owns B, B owns C
    // with key k, and A references D with key k. Searching A compares B, descends into B and
    // returns C before D is compared.
    for (int nList = 0; nList < 2; ++nList) {
        tSetList oSets;
        if (nList == 0) {
            _ownedSets(oSets);
        } else {
            _referencedSets(oSets);
        }
        // Direct children are compared before any of them is searched, so a match one level down
        // beats a deeper match inside an earlier child.
        for (DWFPropertySet* pSet : oSets) {
            if (pSet->_key(eKey) == zKey) {
                return pSet;
            }
        }
        for (DWFPropertySet* pSet : oSets) {
            if (DWFPropertySet* pFound = pSet->_findPropertySet(zKey, eKey, rVisited)) {
                return pFound;
            }
        }
    }
    return nullptr;
}

DWFProperty* DWFPropertySet::findPropertyInSet(const DWFString& zKey, const DWFString& zName,
                                               const DWFString& zCategory, teKeyType eKey) {
    DWFPropertySet* pSet = findPropertySet(zKey, eKey);
    // The found set's own search does not enter closed nested sets.
    return pSet ? pSet->findProperty(zName, zCategory, false) : nullptr;
}

DWFProperty* DWFPropertySet::findProperty(const DWFString& zName, const DWFString& zCategory, bool bSearchClosed) {
    // This set's own index is tried first, and a match here ends the search.
    if (DWFProperty* pProperty = DWFPropertyContainer::findProperty(zName, zCategory)) {
        return pProperty;
    }
    tSetList oLevel;
    _ownedSets(oLevel);
    // A match anywhere among owned descendants beats any referenced set, however shallow.
    if (DWFProperty* pProperty = _findInLevels(oLevel, true, zName, zCategory, bSearchClosed)) {
        return pProperty;
    }
    oLevel.clear();
    _referencedSets(oLevel);
    return _findInLevels(oLevel, false, zName, zCategory, bSearchClosed);
}

// oLevel is taken by value because it is swapped with each next level.
DWFProperty* DWFPropertySet::_findInLevels(tSetList oLevel, bool bOwned, const DWFString& zName,
                                           const DWFString& zCategory, bool bSearchClosed) {
    // This set's own index was looked up already; each set is looked up and expanded once.
    _tVisited oVisited;
    oVisited.insert(this);
    while (!oLevel.empty()) {
        tSetList oFresh;
        for (DWFPropertySet* pSet : oLevel) {
            // A set seen at an earlier level, or twice in this level, is skipped. The visited set
            // is local, so the referenced walk may look up sets the owned walk already checked.
            if (!oVisited.insert(pSet).second) {
                continue;
            }
            // The qualified call checks only this set's own properties, since the levels handle
            // the nesting.
            if (DWFProperty* pProperty = pSet->DWFPropertyContainer::findProperty(zName, zCategory)) {
                return pProperty;
            }
            oFresh.push_back(pSet);
        }
        tSetList oNext;
        for (DWFPropertySet* pSet : oFresh) {
            // A closed set's own properties were still looked up above; without bSearchClosed only
            // its children are held back.
            if (!pSet->_bClosed || bSearchClosed) {
                // The owned walk follows only owned lists and the referenced walk only referenced
                // lists. A set reached only through an owned set's references is therefore not
                // searched here, unlike in _collect.
                if (bOwned) {
                    pSet->_ownedSets(oNext);
                } else {
                    pSet->_referencedSets(oNext);
                }
            }
        }
        oLevel.swap(oNext);
    }
    return nullptr;
}

void DWFPropertySet::_collectOwn(tPropertyList& rResult, DWFProperty::tMap& rSeen, const DWFString* pCategory) {
    if (pCategory == nullptr) {
        for (DWFProperty* pProperty : _propertiesInOrder()) {
            // rSeen is keyed by category and name. A property is appended only when its insert
            // succeeds, so the first set to supply a pair wins.
            if (rSeen.insert(pProperty->category(), pProperty->name(), pProperty, false)) {
                rResult.push_back(pProperty);
            }
        }
        return;
    }
    // A category with no entries returns before an iterator is requested.
    if (_propertyIndex().size(*pCategory) == 0) {
        return;
    }
    // The values are copied out and the iterator deleted before rSeen is changed.
    std::vector<DWFProperty*> oChain;
    DWFProperty::tMap::Iterator* pIterator = _propertyIndex().iterator(*pCategory);
    if (pIterator != nullptr) {
        for (; pIterator->valid(); pIterator->next()) {
            oChain.push_back(pIterator->value());
        }
        delete pIterator;
    }
    for (DWFProperty* pProperty : oChain) {
        if (rSeen.insert(pProperty->category(), pProperty->name(), pProperty, false)) {
            rResult.push_back(pProperty);
        }
    }
}

void DWFPropertySet::_collect(tPropertyList& rResult, DWFProperty::tMap& rSeen, const DWFString* pCategory,
                              bool bIncludeClosed) {
    _collectOwn(rResult, rSeen, pCategory);
    // Both walks expand a set into its owned then its referenced sets, so a set met again
    // (in either walk) adds nothing new and is passed over.
    _tVisited oVisited;
    oVisited.insert(this);
    // Example: A owns B and references C, and B references C. Walk 0 adds B, then C through B, so
    // walk 1 finds C already visited and adds nothing.
    for (int nWalk = 0; nWalk < 2; ++nWalk) {
        tSetList oLevel;
        if (nWalk == 0) {
            _ownedSets(oLevel);
        } else {
            _referencedSets(oLevel);
        }
        while (!oLevel.empty()) {
            tSetList oNext;
            for (DWFPropertySet* pSet : oLevel) {
                // A closed set is skipped whole, its own properties included, unlike findProperty,
                // which still reads a closed set's own properties.
                if (!oVisited.insert(pSet).second || (pSet->_bClosed && !bIncludeClosed)) {
                    continue;
                }
                pSet->_collectOwn(rResult, rSeen, pCategory);
                pSet->_ownedSets(oNext);
                pSet->_referencedSets(oNext);
            }
            oLevel.swap(oNext);
        }
    }
}

void DWFPropertySet::_collectProperties(tPropertyList& rResult, DWFProperty::tMap& rSeen,
                                        const DWFString& zCategory, bool bIncludeClosed) {
    _collect(rResult, rSeen, &zCategory, bIncludeClosed);
}

void DWFPropertySet::_collectProperties(tPropertyList& rResult, DWFProperty::tMap& rSeen, bool bIncludeClosed) {
    _collect(rResult, rSeen, nullptr, bIncludeClosed);
}

void DWFPropertySet::_collectPropertySets(tSetList& rResult, bool bIncludeClosed) {
    // Entries before nStart belong to the caller and are neither expanded nor checked.
    const std::size_t nStart = rResult.size();
    _ownedSets(rResult);
    _referencedSets(rResult);
    // Every appended set is listed; each is expanded once, so a cycle ends.
    _tVisited oExpanded;
    oExpanded.insert(this);
    // rResult grows while the loop runs, so the bound is reread on each pass and indexing stays
    // valid across reallocation.
    for (std::size_t i = nStart; i < rResult.size(); ++i) {
        DWFPropertySet* pSet = rResult[i];
        // A set listed twice is expanded once. A closed set is listed, but without bIncludeClosed
        // its nested sets are not added.
        if ((pSet->_bClosed && !bIncludeClosed) || !oExpanded.insert(pSet).second) {
            continue;
        }
        pSet->_ownedSets(rResult);
        pSet->_referencedSets(rResult);
    }
}

DWFIterator<DWFProperty*>* DWFPropertySet::getAllProperties(const DWFString& zCategory, bool bIncludeClosed) {
    tPropertyList oResult;
    // Each call builds its own seen map, so duplicates are removed only within this one result.
    DWFProperty::tMap oSeen;
    _collectProperties(oResult, oSeen, zCategory, bIncludeClosed);
    return iteratorOver(oResult);
}

DWFIterator<DWFProperty*>* DWFPropertySet::getAllProperties(bool bIncludeClosed) {
    tPropertyList oResult;
    DWFProperty::tMap oSeen;
    _collectProperties(oResult, oSeen, bIncludeClosed);
    return iteratorOver(oResult);
}

DWFIterator<DWFPropertySet*>* DWFPropertySet::getPropertySets(bool bIncludeClosed) {
    tSetList oResult;
    _collectPropertySets(oResult, bIncludeClosed);
    return iteratorOver(oResult);
}

void DWFPropertySet::parseAttributeList(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::DWFPropertySet::parseAttributeList");
    }
    bool bId = false, bLabel = false, bSchemaID = false, bSetID = false, bClosed = false, bRefs = false;
    // Attributes arrive as name and value pairs ended by a null name. A trailing name without a
    // value also ends the loop.
    for (std::size_t i = 0; ppAttributeList[i] != nullptr && ppAttributeList[i + 1] != nullptr; i += 2) {
        const char* zName = ppAttributeList[i];
        const char* zValue = ppAttributeList[i + 1];
        // Each flag keeps only the first occurrence of an attribute. Later duplicates and unknown
        // names fall through every branch and are ignored.
        if (!bId && std::strcmp(zName, DWFXMLVocabulary::Attribute::id) == 0) {
            bId = true;
            // This goes through the setId override, so a set already attached to a content is
            // re-filed under the parsed id.
            setId(DWFString(zValue));
        } else if (!bLabel && std::strcmp(zName, DWFXMLVocabulary::Attribute::label) == 0) {
            bLabel = true;
            _zLabel = DWFString(zValue);
        } else if (!bSchemaID && std::strcmp(zName, DWFXMLVocabulary::Attribute::schemaId) == 0) {
            bSchemaID = true;
            setSchemaID(DWFString(zValue));
        } else if (!bSetID && std::strcmp(zName, DWFXMLVocabulary::Attribute::setId) == 0) {
            bSetID = true;
            setSetID(DWFString(zValue));
        } else if (!bClosed && std::strcmp(zName, DWFXMLVocabulary::Attribute::closed) == 0) {
            bClosed = true;
            // Any value other than exactly "true", such as "True" or "1", leaves the set open.
            _bClosed = (std::strcmp(zValue, "true") == 0);
        } else if (!bRefs && std::strcmp(zName, DWFXMLVocabulary::Attribute::refs) == 0) {
            bRefs = true;
            // The refs text is stored whole with kind 0 for later resolution; nothing is
            // referenced yet.
            rUnresolved.emplace_back(0, DWFString(zValue));
        }
    }
}

void DWFPropertySet::_serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // With eElementOpen the caller has already started the element, so only the children are
    // written here. The flag is cleared for children so each nested item opens its own element.
    const bool bOpenedByCaller = (nFlags & DWFXMLSerializable::eElementOpen) != 0;
    const unsigned int nChildFlags = nFlags & ~static_cast<unsigned int>(DWFXMLSerializable::eElementOpen);
    if (!bOpenedByCaller) {
        rSerializer.startElement(DWFXMLVocabulary::Element::Properties, _elementPrefix(nFlags));
        _serializeAttributes(rSerializer, nFlags);
    }
    for (DWFProperty* pProperty : _propertiesInOrder()) {
        pProperty->serializeXML(rSerializer, nChildFlags);
    }
    // Nested sets are child elements of this one. Plain sets are written here with a stack of
    // open sets rather than by recursion, for nesting deeper than the call stack allows; a set
    // of a derived kind writes itself.
    std::vector<std::pair<DWFPropertySet*, std::size_t> > oOpen(1, std::make_pair(this, std::size_t(0)));
    // Each stack entry is a set whose element is open, paired with the index of its next owned
    // container. Example: this owns plain B and B owns plain C. The loop opens B, opens C, ends C,
    // ends B, then pops this without ending it.
    while (!oOpen.empty()) {
        DWFPropertySet* pAt = oOpen.back().first;
        // rNext refers into the back entry and is incremented before emplace_back, so it is never
        // used after the vector may reallocate.
        std::size_t& rNext = oOpen.back().second;
        const tList& rOwned = pAt->_ownedContainers();
        if (rNext == rOwned.size()) {
            oOpen.pop_back();
            if (!oOpen.empty()) {
                rSerializer.endElement();
            }
            continue;
        }
        DWFPropertyContainer* pContainer = rOwned[rNext++];
        // Only the exact DWFPropertySet type is written inline; derived sets and other containers
        // write themselves through their own serializeXML.
        if (typeid(*pContainer) != typeid(DWFPropertySet)) {
            pContainer->getSerializable().serializeXML(rSerializer, nChildFlags);
            continue;
        }
        DWFPropertySet* pNested = static_cast<DWFPropertySet*>(pContainer);
        rSerializer.startElement(DWFXMLVocabulary::Element::Properties, pNested->_elementPrefix(nChildFlags));
        pNested->_serializeAttributes(rSerializer, nChildFlags);
        for (DWFProperty* pProperty : pNested->_propertiesInOrder()) {
            pProperty->serializeXML(rSerializer, nChildFlags);
        }
        oOpen.emplace_back(pNested, 0);
    }
    if (!bOpenedByCaller) {
        rSerializer.endElement();
    }
}

void DWFPropertySet::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int /*nFlags*/) {
    // An empty id is replaced before id() is read and written.
    _ensureId(rSerializer);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::id, id());
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::label, _zLabel);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::schemaId, getSchemaID());
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::setId, getSetID());
    // The closed attribute is written only when the set is closed; when it is absent, a newly made
    // set reads back as open.
    if (_bClosed) {
        rSerializer.addAttribute(DWFXMLVocabulary::Attribute::closed, DWFString("true"));
    }
    _serializeReferences(rSerializer);
}

}  // namespace Parvane
