#include "dwf/publisher/PublishedDefinedObject.h"

#include <cstdio>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "dwf/package/DefinedObject.h"
#include "dwf/package/ObjectDefinitionResource.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

DWFString decimal(std::uint32_t nValue) {
    char aText[16];
    std::snprintf(aText, sizeof aText, "%u", static_cast<unsigned int>(nValue));
    return DWFString(aText);
}

// The stream index as instance id and node; -1 (no index) is refused, since it would file
// unrelated instances under one node.
std::uint32_t checkedIndex(std::int32_t nIndex, const char* zFunction) {
    if (nIndex < 0) {
        OSTREL_THROW(DWFUnexpectedException, u"The published object has no stream index", zFunction);
    }
    return static_cast<std::uint32_t>(nIndex);
}

// The published object's properties, copied, and its property sets, referenced (the
// publisher's property visitor moves the sets the object owns into the document's shared
// sets). The include definitions the object references are left out: they are published
// objects, not sets of the document, and reach it as child objects.
void takeProperties(DWFPropertyContainer& rTarget, DWFPublishedObject& rObject) {
    std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(rObject.getPropertiesInOrder());
    if (pProperties) {
        for (; pProperties->valid(); pProperties->next()) {
            rTarget.addProperty(pProperties->get(), false);
        }
    }
    DWFPropertyContainer::tList oSets;
    rObject.getAllPropertyContainers(oSets);
    for (DWFPropertyContainer* pSet : oSets) {
        if (dynamic_cast<DWFPublishedObject*>(pSet) == nullptr) {
            rTarget.referencePropertyContainer(pSet);
        }
    }
}

// Adds the hidden "_name" property naming an object or a use.
void addName(DWFPropertyContainer& rTarget, const DWFString& zName) {
    rTarget.addProperty(DWFString(u"_name"), zName, DWFString(u"hidden"));
}

}  // namespace

DWFPublishedDefinedObject::Visitor::Visitor(DWFPublishedObject::Visitor* pChained)
    : DWFPublishedObject::Visitor(pChained), _pDefinitions(nullptr), _pReferenced(nullptr), _nNextNode(1) {}

void DWFPublishedDefinedObject::Visitor::reset() {
    _pDefinitions = nullptr;
    _pReferenced = nullptr;
    _nNextNode = 1;
}

DWFDefinedObject* DWFPublishedDefinedObject::Visitor::_find(const DWFPublishedObject& rObject) const {
    return _pDefinitions->findObject(decimal(rObject.key()));
}

DWFDefinedObject* DWFPublishedDefinedObject::Visitor::_defineOne(DWFPublishedObject& rObject,
                                                                 DWFDefinedObjectInstance*& rpInstance) {
    static const char* const zFunction = "Parvane::DWFPublishedDefinedObject::Visitor::_define";
    rpInstance = nullptr;
    std::unique_ptr<DWFDefinedObject> pNew(new (std::nothrow) DWFDefinedObject(decimal(rObject.key())));
    if (!pNew) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new object", zFunction);
    }
    addName(*pNew, rObject.name());
    DWFDefinedObject* pDefined = pNew.get();
    _pDefinitions->addObject(pNew.release(), rObject.key());
    if (rObject.isIncludeDefinition()) {
        takeProperties(*pDefined, rObject);
        return pDefined;
    }

    const std::uint32_t nIndex = checkedIndex(rObject.index(), zFunction);
    DWFDefinedObjectInstance* pParentInstance = nullptr;
    if (rObject.parent() != nullptr) {
        DWFDefinedObject* pParent = _find(*rObject.parent());
        if (rObject.parent()->index() >= 0 && pParent != nullptr) {
            pParentInstance = pParent->getInstance(decimal(static_cast<std::uint32_t>(rObject.parent()->index())));
        }
        if (pParentInstance == nullptr) {
            OSTREL_THROW(DWFUnexpectedException, u"Inconsistent structure - expected matching parent instance",
                         zFunction);
        }
    }
    const DWFString zIndex = decimal(nIndex);
    DWFDefinedObjectInstance* pInstance = pDefined->instance(zIndex);
    std::unique_ptr<DWFDefinedObjectInstance> pOwned(pInstance);
    pInstance->setId(zIndex);
    _pDefinitions->addInstance(pOwned.release(), nIndex);
    takeProperties(*pInstance, rObject);
    if (pParentInstance != nullptr) {
        pParentInstance->addChild(pInstance, nIndex);
        pInstance->setParent(pParentInstance);
    }
    rObject.setNodeNumber(_nNextNode++);
    rpInstance = pInstance;
    return pDefined;
}

DWFDefinedObject* DWFPublishedDefinedObject::Visitor::_define(DWFPublishedObject& rObject,
                                                              DWFDefinedObjectInstance*& rpInstance) {
    // Ancestors first, nearest last; a deep tree is walked in a loop, never by recursion.
    std::vector<DWFPublishedObject*> oUndefined;
    std::unordered_set<DWFPublishedObject*> oSeen;
    for (DWFPublishedObject* pObject = &rObject; pObject != nullptr && oSeen.insert(pObject).second;
         pObject = pObject->parent()) {
        if (pObject != &rObject && _find(*pObject) != nullptr) {
            break;
        }
        oUndefined.push_back(pObject);
    }
    DWFDefinedObject* pDefined = nullptr;
    for (auto iObject = oUndefined.rbegin(); iObject != oUndefined.rend(); ++iObject) {
        DWFDefinedObjectInstance* pInstance = nullptr;
        pDefined = _defineOne(**iObject, pInstance);
        rpInstance = pInstance;
    }
    return pDefined;
}

void DWFPublishedDefinedObject::Visitor::visitPublishedObject(DWFPublishedObject& rObject) {
    static const char* const zFunction = "Parvane::DWFPublishedDefinedObject::Visitor::visitPublishedObject";
    if (_pDefinitions == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The object definition resource pointer was not initialized",
                     zFunction);
    }
    if (_pReferenced == nullptr) {
        OSTREL_THROW(DWFNullPointerException,
                     u"The referenced object definition resource pointer was not initialized", zFunction);
    }
    DWFDefinedObjectInstance* pInstance = nullptr;
    DWFDefinedObject* pDefined = _find(rObject);
    if (pDefined == nullptr) {
        pDefined = _define(rObject, pInstance);
    }
    if (pInstance == nullptr) {
        // An instance no graphics node shows: it only holds the uses below, and goes to the
        // document the publisher drops. It is kept out of the object's node index, so the
        // object's placed instances stay findable by node.
        const DWFString zKey = decimal(rObject.key());
        std::unique_ptr<DWFDefinedObjectInstance> pNew(new (std::nothrow) DWFDefinedObjectInstance(pDefined, zKey));
        if (!pNew) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate instance", zFunction);
        }
        pNew->setId(zKey);
        pInstance = pNew.get();
        _pReferenced->addInstance(pNew.release(), rObject.key());
    }

    for (tReference* pReference : rObject.references()) {
        if (pReference->pObj == nullptr) {
            OSTREL_THROW(DWFNullPointerException, u"Encounted NULL reference", zFunction);
        }
        const std::uint32_t nIndex = checkedIndex(pReference->nIndex, zFunction);
        DWFDefinedObjectInstance* pIgnored = nullptr;
        DWFDefinedObject* pUsed = _find(*pReference->pObj);
        if (pUsed == nullptr) {
            pUsed = _define(*pReference->pObj, pIgnored);
        }
        pDefined->addChild(pUsed, pReference->nKey);
        const DWFString zIndex = decimal(nIndex);
        // Placed at the use's node. Its id is left to the document writer: a segment that
        // includes a definition shares its stream index with that use, and ids must differ.
        DWFDefinedObjectInstance* pUse = pUsed->instance(zIndex);
        std::unique_ptr<DWFDefinedObjectInstance> pOwned(pUse);
        _pDefinitions->addInstance(pOwned.release(), nIndex);
        if (!pReference->zName.empty()) {
            addName(*pUse, pReference->zName);
        }
        pReference->pObj->setNodeNumber(_nNextNode++);
        pInstance->addChild(pUse, nIndex);
        pUse->setParent(pInstance);
    }
    DWFPublishedObject::Visitor::visitPublishedObject(rObject);
}

}  // namespace Parvane
