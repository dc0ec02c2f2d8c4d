/*
 * Implements the record a segment leaves for metadata: it starts with no stream index, node or
 * parent, owns the reference records it appends and deletes them when it goes, builds its key path
 * by walking parents, and hands itself to an object or property visitor. The objects the
 * references name are never deleted here; only the records are.
 */
#include "dwf/publisher/PublishedObject.h"

#include <cstdio>
#include <unordered_set>

#include "dwf/package/PropertyVisitor.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFPublishedObject::DWFPublishedObject(tKey nKey, const DWFString& zName)
    : _zName(zName), _bIncludeDefinition(false), _nKey(nKey), _nNode(0), _nIndex(-1), _pParent(nullptr) {}

DWFPublishedObject::~DWFPublishedObject() {
    for (tReference* pReference : _oReferences) {
        delete pReference;
    }
}

DWFString DWFPublishedObject::path() const {
    // Walked without recursion: segment trees may be many thousands of levels deep.
    std::vector<const DWFPublishedObject*> oChain;
    // oSeen ends the walk at the first object met twice, so a parent cycle yields a finite path
    // instead of an endless loop.
    std::unordered_set<const DWFPublishedObject*> oSeen;
    for (const DWFPublishedObject* pObject = this; pObject != nullptr && oSeen.insert(pObject).second;
         pObject = pObject->_pParent) {
        oChain.push_back(pObject);
    }
    DWFString zPath;
    char aKey[16];
    // oChain runs from this object up to the root, so it is read backwards: for root key 1, child
    // 5 and this object 9 the path is "1/5/9".
    for (auto iObject = oChain.rbegin(); iObject != oChain.rend(); ++iObject) {
        if (iObject != oChain.rbegin()) {
            zPath.append(u"/");
        }
        // A 32-bit key has at most 10 decimal digits, which fits the 16-byte buffer with its
        // terminator.
        std::snprintf(aKey, sizeof aKey, "%lu", static_cast<unsigned long>((*iObject)->_nKey));
        zPath.append(DWFString(aKey));
    }
    return zPath;
}

DWFPublishedObject::tReference* DWFPublishedObject::_appendReference(DWFPublishedObject* pObject, tKey nKey,
                                                                     const DWFString* pName) {
    tReference* pReference = new tReference;
    pReference->nKey = nKey;
    pReference->pObj = pObject;
    if (pName != nullptr) {
        pReference->zName = *pName;
    }
    // Until push_back succeeds the list does not hold the record, so it is deleted here rather
    // than leaked before the exception goes on.
    try {
        _oReferences.push_back(pReference);
    } catch (...) {
        delete pReference;
        throw;
    }
    return pReference;
}

void DWFPublishedObject::addReference(DWFPublishedObject* pObject, tKey nKey, const DWFString* pName,
                                      bool bPropertyReference) {
    if (pObject == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The include object pointer should not be null",
                     "Parvane::DWFPublishedObject::addReference");
    }
    // The use is always recorded: it is what ties the including segment to the definition's
    // metadata. The flag only adds the definition's properties to this object's.
    _appendReference(pObject, nKey, pName);
    if (bPropertyReference) {
        referencePropertyContainer(pObject);
    }
}

void DWFPublishedObject::accept(Visitor& rVisitor) { rVisitor.visitPublishedObject(*this); }

void DWFPublishedObject::accept(DWFPropertyVisitor& rVisitor) { rVisitor.visitPropertyContainer(*this); }

bool DWFPublishedObject::hide(tKey /*nKey*/) { return true; }

void DWFPublishedObject::setContentObject(DWFObject* /*pObject*/) {
    OSTREL_THROW(DWFNotImplementedException, u"This method is not implemented yet.",
                 "Parvane::DWFPublishedObject::setContentObject");
}

void DWFPublishedObject::setContentEntity(DWFEntity* /*pEntity*/) {
    OSTREL_THROW(DWFNotImplementedException, u"This method is not implemented yet.",
                 "Parvane::DWFPublishedObject::setContentEntity");
}

}  // namespace Parvane
