/*
 * Turns published objects into content metadata. DWFPublishedContentElement records references to
 * include definitions and hidden flags, and keeps a reference under its own key apart as the
 * object's own reference. Its Visitor is given a content and a section content resource, then
 * walks the objects parents first. Each include definition becomes one entity made on first
 * request. Each other object becomes an object with an instance in the resource, and each of its
 * references becomes a child object under the definition's entity. Made elements are kept by
 * stream index, so repeat visits and later children find them. Registered sinks are told of each
 * entity, object and instance made.
 */
#include "dwf/publisher/PublishedContentElement.h"

#include <algorithm>
#include <memory>
#include <new>

#include "dwf/package/Content.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/package/SectionContentResource.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

//
// DWFPublishedContentElement
//

DWFPublishedContentElement::DWFPublishedContentElement(tKey nKey, const DWFString& zName)
    : DWFPublishedObject(nKey, zName), _bHidden(false), _pOwnReference(nullptr) {}

// The own reference lives outside the reference list, so this destructor frees it.
DWFPublishedContentElement::~DWFPublishedContentElement() { delete _pOwnReference; }

void DWFPublishedContentElement::addReference(DWFPublishedObject* pObject, tKey nKey, const DWFString* pName,
                                              bool bPropertyReference) {
    if (pObject == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The include object pointer should not be null",
                     "Parvane::DWFPublishedContentElement::addReference");
    }
    if (dynamic_cast<DWFPublishedContentElement*>(pObject) == nullptr) {
        OSTREL_THROW(DWFTypeMismatchException, u"The object passed in is not a DWFPublishedContentElement",
                     "Parvane::DWFPublishedContentElement::addReference");
    }
    // A reference under this object's own key means the segment itself includes the definition. It
    // is kept as the own reference rather than appended, and a later call with the same key
    // replaces it.
    if (nKey == key()) {
        // The unique_ptr holds the new record while referencePropertyContainer runs, so a throw
        // there frees it and leaves the old own reference in place.
        std::unique_ptr<tReference> pOwn(new tReference);
        pOwn->nKey = nKey;
        pOwn->pObj = pObject;
        if (pName != nullptr) {
            pOwn->zName = *pName;
        }
        if (bPropertyReference) {
            referencePropertyContainer(pObject);
        }
        // The old record is deleted only after every step that can throw, so a failure keeps it.
        delete _pOwnReference;
        _pOwnReference = pOwn.release();
        return;
    }
    _appendReference(pObject, nKey, pName);
    // Property referencing follows the append, so the reference stays listed even if this call
    // throws.
    if (bPropertyReference) {
        referencePropertyContainer(pObject);
    }
}

bool DWFPublishedContentElement::hide(tKey nKey) {
    // The own key flags the object itself, and the references are not searched in that case.
    if (nKey == key()) {
        _bHidden = true;
        return true;
    }
    bool bFound = false;
    // Several references may share a key, and every matching one is flagged.
    for (tReference* pReference : _oReferences) {
        if (pReference->nKey == nKey) {
            pReference->bHidden = true;
            bFound = true;
        }
    }
    return bFound;
}

//
// DWFPublishedContentElement::Visitor
//

DWFPublishedContentElement::Visitor::Visitor(DWFPublishedObject::Visitor* pChained)
    : DWFPublishedObject::Visitor(pChained), _pContent(nullptr), _pResource(nullptr) {}

void DWFPublishedContentElement::Visitor::setContentResource(DWFSectionContentResource* pResource) {
    _pResource = pResource;
    // The id is copied now, so instances made later name this id; passing null clears it.
    _zResourceID = pResource != nullptr ? pResource->objectID() : DWFString();
}

void DWFPublishedContentElement::Visitor::reset() {
    // The content, resource and sinks survive, so the same visitor can handle the next section
    // once it is given a new resource.
    _oHiddenInstances.clear();
    _oElements.clear();
}

void DWFPublishedContentElement::Visitor::addNotificationSink(NotificationSink* pSink) {
    // Null and duplicate sinks are ignored, so each sink hears each notice once.
    if (pSink != nullptr && std::find(_oSinks.begin(), _oSinks.end(), pSink) == _oSinks.end()) {
        _oSinks.push_back(pSink);
    }
}

void DWFPublishedContentElement::Visitor::removeNotificationSink(NotificationSink* pSink) {
    // Erase-remove drops the sink; removing one that is not present does nothing.
    _oSinks.erase(std::remove(_oSinks.begin(), _oSinks.end(), pSink), _oSinks.end());
}

DWFContentElement* DWFPublishedContentElement::Visitor::findElement(std::int32_t nIndex) const {
    std::map<std::int32_t, DWFContentElement*>::const_iterator iAt = _oElements.find(nIndex);
    return iAt == _oElements.end() ? nullptr : iAt->second;
}

std::int32_t DWFPublishedContentElement::Visitor::_checkedIndex(std::int32_t nIndex, const char* zFunction) {
    if (nIndex < 0) {
        OSTREL_THROW(DWFUnexpectedException, u"The published object has no stream index", zFunction);
    }
    return nIndex;
}

void DWFPublishedContentElement::Visitor::_takeProperties(DWFContentElement& rElement, DWFPublishedObject& rObject) {
    std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(rObject.getPropertiesInOrder());
    // A null iterator is treated as no properties.
    if (pProperties) {
        for (; pProperties->valid(); pProperties->next()) {
            rElement.addProperty(pProperties->get(), false);
        }
    }
    // Sets the segment owned move to the element, so the content document writes them.
    DWFPropertyContainer::tList oSets;
    // The removed sets are owned through oSets. If adding one fails, that set and those not yet
    // added are deleted before the rethrow, while sets already added belong to the element.
    rObject.removeOwnedPropertyContainers(oSets, false);
    for (std::size_t i = 0; i < oSets.size(); ++i) {
        try {
            rElement.addPropertyContainer(oSets[i]);
        } catch (...) {
            for (std::size_t j = i; j < oSets.size(); ++j) {
                delete oSets[j];
            }
            throw;
        }
    }
    // The list is reused for referenced sets, which stay owned elsewhere and are only referenced.
    oSets.clear();
    rObject.getReferencedPropertyContainers(oSets);
    for (DWFPropertyContainer* pSet : oSets) {
        if (dynamic_cast<DWFPublishedObject*>(pSet) == nullptr) {
            rElement.referencePropertyContainer(pSet);
        }
    }
}

DWFEntity* DWFPublishedContentElement::Visitor::_getReferencedEntity(DWFPublishedObject& rDefinition) {
    // Only include definitions map to entities; a request for any other object is refused.
    if (!rDefinition.isIncludeDefinition()) {
        OSTREL_THROW(DWFUnexpectedException, u"Entity requested using non-referenced published object",
                     "Parvane::DWFPublishedContentElement::Visitor::_getReferencedEntity");
    }
    std::int32_t nIndex =
        _checkedIndex(rDefinition.index(), "Parvane::DWFPublishedContentElement::Visitor::_getReferencedEntity");
    // A definition already made returns its entity, so all users of one definition share it. An
    // index that holds an object rather than an entity is refused.
    DWFContentElement* pMapped = findElement(nIndex);
    if (pMapped != nullptr) {
        DWFEntity* pEntity = dynamic_cast<DWFEntity*>(pMapped);
        if (pEntity == nullptr) {
            OSTREL_THROW(DWFUnexpectedException, u"A referenced object did not map to an entity",
                         "Parvane::DWFPublishedContentElement::Visitor::_getReferencedEntity");
        }
        return pEntity;
    }
    // On the first request for a definition at index 5, a new entity is labelled with the
    // definition's name and given its properties. Sinks hear of it under the definition's key, and
    // index 5 then maps to it. A second request returns the same entity.
    DWFEntity* pEntity = _pContent->addEntity();
    pEntity->setLabel(rDefinition.name());
    _takeProperties(*pEntity, rDefinition);
    _notifyEntity(rDefinition.key(), pEntity);
    _oElements[nIndex] = pEntity;
    return pEntity;
}

void DWFPublishedContentElement::Visitor::visitPublishedObject(DWFPublishedObject& rObject) {
    static const char* const zFunction = "Parvane::DWFPublishedContentElement::Visitor::visitPublishedObject";
    // Both pointers are checked before any element is made, so a visitor that was never set up
    // fails with no partial content.
    if (_pContent == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The content pointer should not be null when visiting objects.",
                     zFunction);
    }
    if (_pResource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The resource was not set before visiting the objects.", zFunction);
    }
    // An include definition yields only its entity, with no object or instance of its own, but the
    // chained visitor still sees it.
    if (rObject.isIncludeDefinition()) {
        _getReferencedEntity(rObject);
        DWFPublishedObject::Visitor::visitPublishedObject(rObject);
        return;
    }
    std::int32_t nIndex = _checkedIndex(rObject.index(), zFunction);
    // An index that is already mapped means the object was handled. A revisit adds nothing and
    // skips the chained visitor.
    if (findElement(nIndex) != nullptr) {
        return;
    }

    DWFObject* pParent = nullptr;
    // The parent must already be mapped, which is why parents are visited first; a root object
    // gets a null parent.
    if (rObject.parent() != nullptr) {
        DWFContentElement* pParentElement = findElement(rObject.parent()->index());
        if (pParentElement == nullptr) {
            OSTREL_THROW(DWFDoesNotExistException, u"No element corresponding to the published object was found",
                         zFunction);
        }
        pParent = dynamic_cast<DWFObject*>(pParentElement);
        if (pParent == nullptr) {
            OSTREL_THROW(DWFTypeMismatchException, u"Parent of an DWFObject should be a DWFObject", zFunction);
        }
    }

    DWFPublishedContentElement* pElement = dynamic_cast<DWFPublishedContentElement*>(&rObject);
    tReference* pOwn = pElement != nullptr ? pElement->ownReference() : nullptr;
    DWFEntity* pEntity = nullptr;
    // An object with an own reference is an occurrence of that definition and shares its entity.
    // Otherwise a fresh entity is made for this object alone, with no label or properties.
    if (pOwn != nullptr && pOwn->pObj != nullptr) {
        pEntity = _getReferencedEntity(*pOwn->pObj);
    } else {
        pEntity = _pContent->addEntity();
        _notifyEntity(rObject.key(), pEntity);
    }

    DWFObject* pObject = _pContent->addObject(pEntity, pParent);
    DWFInstance* pInstance = _pContent->addInstance(_zResourceID, pObject, nIndex, DWFInstance::eVisible, -1);
    _takeProperties(*pObject, rObject);
    pObject->setLabel(rObject.name());
    _notifyObject(rObject.key(), pObject);
    _notifyInstance(rObject.key(), pInstance);
    // A hidden object still gets an instance, which is recorded so the caller can hide it from the
    // default model.
    if (pElement != nullptr && pElement->isHidden()) {
        _oHiddenInstances.insert(pInstance);
    }
    // The object is mapped before its children are visited, so they can find it as their parent.
    _oElements[nIndex] = pObject;

    // Each reference becomes a child object of this one under the definition's entity, with its
    // own instance at the reference's index. For example, a definition referenced at indices 7 and
    // 8 gives two child objects that share one entity and map to 7 and 8.
    for (tReference* pReference : rObject.references()) {
        if (pReference->pObj == nullptr) {
            OSTREL_THROW(DWFNullPointerException, u"Null published object reference.", zFunction);
        }
        std::int32_t nUseIndex = _checkedIndex(pReference->nIndex, zFunction);
        DWFEntity* pDefinition = _getReferencedEntity(*pReference->pObj);
        DWFObject* pUse = _pContent->addObject(pDefinition, pObject);
        DWFInstance* pUseInstance =
            _pContent->addInstance(_zResourceID, pUse, nUseIndex, DWFInstance::eVisible, -1);
        // An unnamed reference takes the label of the definition's entity.
        pUse->setLabel(pReference->zName.empty() ? pDefinition->getLabel() : pReference->zName);
        // Notices for a use carry the reference's key, not the key of the object that holds it.
        _notifyObject(pReference->nKey, pUse);
        _notifyInstance(pReference->nKey, pUseInstance);
        if (pReference->bHidden) {
            _oHiddenInstances.insert(pUseInstance);
        }
        _oElements[nUseIndex] = pUse;
    }
    // The chained visitor runs last, after all of this object's metadata exists.
    DWFPublishedObject::Visitor::visitPublishedObject(rObject);
}

void DWFPublishedContentElement::Visitor::_notifyInstance(tKey nKey, DWFInstance* pInstance) {
    for (NotificationSink* pSink : _oSinks) {
        pSink->notifyInstanceCreated(nKey, pInstance);
    }
}

void DWFPublishedContentElement::Visitor::_notifyObject(tKey nKey, DWFObject* pObject) {
    for (NotificationSink* pSink : _oSinks) {
        pSink->notifyObjectCreated(nKey, pObject);
    }
}

void DWFPublishedContentElement::Visitor::_notifyEntity(tKey nKey, DWFEntity* pEntity) {
    for (NotificationSink* pSink : _oSinks) {
        pSink->notifyEntityCreated(nKey, pEntity);
    }
}

}  // namespace Parvane
