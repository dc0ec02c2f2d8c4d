/*
 * Gives content elements property lookups that fall back on their base elements. findProperty,
 * getAllProperties, getPropertySets and the set lookups by schema id or set id first ask the
 * element as a plain property set. They then let _walkBases hand each element from
 * _getBaseElements to a visitor, breadth first. Subclasses supply the bases, the reference
 * attributes that parseAttributeList turns into unresolved entries, and the element name,
 * attributes and children that _serializeXML writes around the property set's own output.
 * Collections are returned as a newly allocated caching iterator, or as null when nothing was
 * collected.
 */
#include "dwf/package/ContentElement.h"

#include <cstring>
#include <set>

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Returns null for an empty vector, so the getters built on it give null rather than an empty
// iterator; otherwise it returns a new caching iterator holding every item in vector order.
template <class T>
DWFIterator<T>* iteratorOver(const std::vector<T>& rItems) {
    if (rItems.empty()) {
        return nullptr;
    }
    DWFCachingIterator<T>* pIterator = new DWFCachingIterator<T>();
    // If an add throws, the partly filled iterator is deleted before the rethrow, so a failed copy
    // allocates nothing that outlives the call.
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

// The base property set is built with an empty label; the id and the content are applied
// afterwards through their setters.
DWFContentElement::DWFContentElement(const DWFString& zId, DWFContent* pContent) : DWFPropertySet(DWFString()) {
    setId(zId);
    setContent(pContent);
}

DWFContentElement::~DWFContentElement() {}

template <class F>
void DWFContentElement::_walkBases(F fVisit) {
    // A class reached along two paths is visited twice, as a plain walk would; expanding each
    // element once ends a cycle of base classes.
    std::set<DWFContentElement*> oExpanded;
    // The element itself counts as expanded from the start, so a base chain that leads back to it
    // never lists its bases a second time.
    oExpanded.insert(this);
    tElementList oLevel;
    _getBaseElements(oLevel);
    // For bases B1 and B2 of this element, where B1 has base C, the levels are [B1, B2] then [C];
    // a base reached twice in one level is visited twice, but its own bases are appended only
    // once.
    while (!oLevel.empty()) {
        tElementList oNext;
        for (DWFContentElement* pElement : oLevel) {
            // A true return ends the whole walk at once; the find methods rely on this to keep the
            // first match, which is the one on the nearest level.
            if (fVisit(pElement)) {
                return;
            }
            if (oExpanded.insert(pElement).second) {
                pElement->_getBaseElements(oNext);
            }
        }
        // The next level replaces the current one, and the loop ends once a level adds no
        // unexpanded element.
        oLevel.swap(oNext);
    }
}

// The plain element has no bases, so every walk over it visits nothing and each lookup gives only
// the element's own answer.
void DWFContentElement::_getBaseElements(tElementList&) {}

// Both by-id lookups forward to findPropertyInSet, differing only in the key type they pass.
DWFProperty* DWFContentElement::findPropertyBySchemaID(const DWFString& zSchemaID, const DWFString& zName,
                                                       const DWFString& zCategory) {
    return findPropertyInSet(zSchemaID, zName, zCategory, eSchemaID);
}

DWFProperty* DWFContentElement::findPropertyBySetID(const DWFString& zSetID, const DWFString& zName,
                                                    const DWFString& zCategory) {
    return findPropertyInSet(zSetID, zName, zCategory, eSetID);
}

// Returns null both when no set matches on this element or any base and when the matching set's
// getAllProperties gives null; the nearest matching set is the one used.
DWFIterator<DWFProperty*>* DWFContentElement::getPropertiesBySchemaID(const DWFString& zSchemaID) {
    DWFPropertySet* pSet = _findPropertySetWithBases(zSchemaID, eSchemaID);
    return pSet ? pSet->getAllProperties(false) : nullptr;
}

DWFIterator<DWFProperty*>* DWFContentElement::getPropertiesBySetID(const DWFString& zSetID) {
    DWFPropertySet* pSet = _findPropertySetWithBases(zSetID, eSetID);
    return pSet ? pSet->getAllProperties(false) : nullptr;
}

// Own sets are searched first, and only a miss starts the walk; pFound ends as the first base set
// found, or as null once the last base has been visited.
DWFPropertySet* DWFContentElement::_findPropertySetWithBases(const DWFString& zKey, teKeyType eKey) {
    DWFPropertySet* pFound = findPropertySet(zKey, eKey);
    if (pFound == nullptr) {
        _walkBases([&](DWFContentElement* pBase) {
            pFound = pBase->findPropertySet(zKey, eKey);
            return pFound != nullptr;
        });
    }
    return pFound;
}

// Each base is asked through the qualified DWFPropertySet::findProperty. That way it answers only
// for itself instead of starting its own walk over bases that this walk visits anyway.
DWFProperty* DWFContentElement::findProperty(const DWFString& zName, const DWFString& zCategory, bool bSearchClosed) {
    DWFProperty* pFound = DWFPropertySet::findProperty(zName, zCategory, bSearchClosed);
    if (pFound == nullptr) {
        _walkBases([&](DWFContentElement* pBase) {
            pFound = pBase->DWFPropertySet::findProperty(zName, zCategory, bSearchClosed);
            return pFound != nullptr;
        });
    }
    return pFound;
}

DWFIterator<DWFProperty*>* DWFContentElement::getAllProperties(const DWFString& zCategory, bool bIncludeClosed) {
    tPropertyList oResult;
    DWFProperty::tMap oSeen;
    // The same oSeen map is passed to the call for this element and to every base call in walk
    // order. The visitor returns false, so every base is collected.
    _collectProperties(oResult, oSeen, zCategory, bIncludeClosed);
    _walkBases([&](DWFContentElement* pBase) {
        pBase->_collectProperties(oResult, oSeen, zCategory, bIncludeClosed);
        return false;
    });
    return iteratorOver(oResult);
}

DWFIterator<DWFProperty*>* DWFContentElement::getAllProperties(bool bIncludeClosed) {
    tPropertyList oResult;
    DWFProperty::tMap oSeen;
    _collectProperties(oResult, oSeen, bIncludeClosed);
    _walkBases([&](DWFContentElement* pBase) {
        pBase->_collectProperties(oResult, oSeen, bIncludeClosed);
        return false;
    });
    return iteratorOver(oResult);
}

// Gives null when neither this element nor any base contributes a set, since iteratorOver turns an
// empty list into null.
DWFIterator<DWFPropertySet*>* DWFContentElement::getPropertySets(bool bIncludeClosed) {
    tSetList oResult;
    _collectPropertySets(oResult, bIncludeClosed);
    _walkBases([&](DWFContentElement* pBase) {
        pBase->_collectPropertySets(oResult, bIncludeClosed);
        return false;
    });
    return iteratorOver(oResult);
}

void DWFContentElement::parseAttributeList(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::DWFContentElement::parseAttributeList");
    }
    // The set's own attributes are parsed first. The list is then read again as name/value pairs,
    // looking only for this kind's reference attributes.
    DWFPropertySet::parseAttributeList(ppAttributeList, rUnresolved);
    const std::vector<std::pair<const char*, int> > oReferences = _referenceAttributes();
    std::vector<bool> oTaken(oReferences.size(), false);
    // The loop stops at the terminating null, and also at a name with no value after it, so an
    // odd-length list drops its last name.
    for (std::size_t i = 0; ppAttributeList[i] != nullptr && ppAttributeList[i + 1] != nullptr; i += 2) {
        for (std::size_t j = 0; j < oReferences.size(); ++j) {
            // Each reference attribute is taken at most once. For references {("a", 1)} and the
            // list "a", "x y", "a", "z", only (1, "x y") is added, and the second "a" is ignored.
            if (!oTaken[j] && std::strcmp(ppAttributeList[i], oReferences[j].first) == 0) {
                oTaken[j] = true;
                rUnresolved.emplace_back(oReferences[j].second, DWFString(ppAttributeList[i + 1]));
                break;
            }
        }
    }
}

const char* DWFContentElement::_elementName() const { return DWFXMLVocabulary::Element::ContentElement; }

void DWFContentElement::_serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Nothing at all is written unless the flags ask for content.
    if ((nFlags & DWFXMLSerializable::eContent) == 0) {
        return;
    }
    // The element opens its own XML element when the caller has not opened one, or when its kind
    // always wants its own. The plain element called with eElementOpen therefore writes its
    // properties into the caller's element.
    const bool bOwnElement = (nFlags & DWFXMLSerializable::eElementOpen) == 0 || _alwaysOwnElement();
    if (bOwnElement) {
        rSerializer.startElement(DWFString(_elementName()), getSerializable().namespaceXML(nFlags));
        _serializeAttributes(rSerializer, nFlags);
    }
    // The property set is told that an element is already open, so its output goes inside the one
    // opened here or by the caller; the children follow, before the close.
    DWFPropertySet::_serializeXML(rSerializer, nFlags | DWFXMLSerializable::eElementOpen);
    _serializeChildren(rSerializer, nFlags);
    if (bOwnElement) {
        rSerializer.endElement();
    }
}

// At this level only the property set's attributes are written.
void DWFContentElement::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    DWFPropertySet::_serializeAttributes(rSerializer, nFlags);
}

}  // namespace Parvane
