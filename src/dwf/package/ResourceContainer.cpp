/*
 * Holds resources, owned or only observed, and files each one in indexes: by href and object id
 * with one resource per key, and by role, MIME type and parent with many per key. _oHeld records
 * the keys each resource was filed under, so _unfile can find its entries even after its texts
 * change. Href changes are followed through the resource's sink calls; other texts are re-read
 * only when a resource is added again. Removal and owner callbacks all end in _unfile, and owned
 * resources are deleted or released while observed ones are only unobserved. _serializeXML writes
 * the resources in role order, as manifest entries or as descriptor elements.
 */
#include "dwf/package/ResourceContainer.h"

#include <memory>

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/CachingIterator.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Resources in this role get no package identity in the manifest, and on their own they produce no
// Resources element.
const DWFWChar kDescriptorRole[] = u"descriptor";

}  // namespace

DWFResource*& DWFResourceContainer::ResourceIterator::get() {
    // Throws rather than index past the snapshot once the walk has ended; the reference returned
    // points into the iterator's own vector.
    if (!valid()) {
        OSTREL_THROW(DWFDoesNotExistException, u"No more elements",
                     "Parvane::DWFResourceContainer::ResourceIterator::get");
    }
    return _oResources[_iCurrent];
}

// Keys are copies made when the iterator was built, so later container changes do not reach them.
DWFString& DWFResourceContainer::ResourceKVIterator::key() {
    if (!valid()) {
        OSTREL_THROW(DWFDoesNotExistException, u"No more elements",
                     "Parvane::DWFResourceContainer::ResourceKVIterator::key");
    }
    return _oPairs[_iCurrent].first;
}

DWFResource*& DWFResourceContainer::ResourceKVIterator::value() {
    if (!valid()) {
        OSTREL_THROW(DWFDoesNotExistException, u"No more elements",
                     "Parvane::DWFResourceContainer::ResourceKVIterator::value");
    }
    return _oPairs[_iCurrent].second;
}

DWFResourceContainer::DWFResourceContainer() : _oSerializer(*this) {}

DWFResourceContainer::~DWFResourceContainer() {
    // Forget everything first, so that no notice sent while resources are deleted can reach
    // an index that still names them.
    std::vector<std::pair<DWFResource*, bool> > oHeld;
    // Only each resource and whether it was owned are kept; the indexes are not needed once
    // everything is forgotten.
    for (const auto& rEntry : _oHeld) {
        oHeld.emplace_back(rEntry.first, rEntry.second.bOwned);
    }
    _oHeld.clear();
    _oByOwnable.clear();
    _oHRefIndex.clear();
    _oObjectIDIndex.clear();
    _oRoleIndex.clear();
    _oMIMEIndex.clear();
    _oParentIndex.clear();
    for (const auto& rEntry : oHeld) {
        DWFResource* pResource = rEntry.first;
        pResource->removeNotificationSink(this);
        // A resource this container owns and still owns it is deleted; the onOwnableDeleted call
        // from its destructor finds nothing, because the indexes are already empty. Any other
        // resource, including one whose owner has since changed, is only no longer observed.
        if (rEntry.second && pResource->getOwner() == this) {
            delete pResource;
        } else {
            pResource->removeObserver(this);
        }
    }
}

// Losing ownership needs no bookkeeping: the resource stays filed.
void DWFResourceContainer::onOwnershipLost(DWFOwnable*) {}

void DWFResourceContainer::onOwnableDeleted(DWFOwnable* pOwnable) {
    // Looked up through _oByOwnable, since the callback supplies only the DWFOwnable base pointer.
    DWFResource* pResource = _heldByOwnable(pOwnable);
    if (pResource != nullptr) {
        // The resource is going away: only the indexes need to forget it.
        _unfile(pResource);
    }
}

DWFResource* DWFResourceContainer::_heldByOwnable(const DWFOwnable* pOwnable) const {
    const auto it = _oByOwnable.find(pOwnable);
    return it == _oByOwnable.end() ? nullptr : it->second;
}

DWFResourceContainer::tKey DWFResourceContainer::_key(const DWFString& zText) {
    // An empty text gives a default key, so every resource with, say, an empty role shares one
    // key.
    if (zText.empty()) {
        return tKey();
    }
    const DWFWChar* pText = zText;
    return tKey(pText, zText.chars());
}

DWFResource* DWFResourceContainer::addResource(DWFResource* pResource, bool bOwn, bool bReplace,
                                               bool bDeleteReplaced, const DWFResource* pParent) {
    if (pResource == nullptr) {
        return nullptr;
    }
    // bWasOwned carries over an earlier owning add. Adding the same resource again without bOwn
    // keeps it owned and does not start observing it.
    bool bWasOwned = false;
    const auto itHeld = _oHeld.find(pResource);
    if (itHeld != _oHeld.end()) {
        // Added again: file it afresh under its current texts.
        bWasOwned = itHeld->second.bOwned;
        _unfile(pResource);
    }

    if (bOwn) {
        pResource->setOwner(this);
    } else if (!bWasOwned) {
        pResource->addObserver(this);
    }

    // The href is the unique key, so an empty one gets the next generated identifier. The resource
    // is not in _oHeld at this point, so the notices this sends change no index.
    if (pResource->href().empty()) {
        pResource->_changeHRef(_oIdentifiers.next(false));
    }

    // A repeat registration is ignored by the resource.
    pResource->addNotificationSink(this);

    DWFResource* pReplaced = nullptr;
    const tKey zHRef = _key(pResource->href());
    // With bReplace, a different resource filed under the same href is removed first, and it is
    // deleted only when bDeleteReplaced is set and this container owns it.
    if (bReplace) {
        const auto itOld = _oHRefIndex.find(zHRef);
        if (itOld != _oHRefIndex.end() && itOld->second != pResource) {
            pReplaced = itOld->second;
            _removeResource(pReplaced, bDeleteReplaced);
        }
    }

    _tHeld oHeld;
    oHeld.zHRef = zHRef;
    oHeld.zObjectID = _key(pResource->objectID());
    oHeld.bHasObjectID = !pResource->objectID().empty();
    oHeld.zRole = _key(pResource->role());
    oHeld.zMIME = _key(pResource->mime());
    oHeld.bOwned = bOwn || bWasOwned;

    // Without bReplace, emplace leaves an existing entry in place: the new resource is still held
    // and filed in the other indexes, but findResourceByHREF keeps returning the earlier one.
    if (bReplace) {
        _oHRefIndex[zHRef] = pResource;
    } else {
        _oHRefIndex.emplace(zHRef, pResource);
    }
    // Resources without an object id stay out of that index; bHasObjectID tells _unfile whether to
    // look there.
    if (oHeld.bHasObjectID) {
        if (bReplace) {
            _oObjectIDIndex[oHeld.zObjectID] = pResource;
        } else {
            _oObjectIDIndex.emplace(oHeld.zObjectID, pResource);
        }
    }
    _oRoleIndex.emplace(oHeld.zRole, pResource);
    _oMIMEIndex.emplace(oHeld.zMIME, pResource);
    // Parent entries map pParent to this resource; _serializeXML uses them to stamp the parent's
    // object id on its children.
    if (pParent != nullptr) {
        _oParentIndex.emplace(pParent, pResource);
    }
    // The keys stored in _oHeld are the ones used above, so a later removal erases exactly these
    // entries.
    _oHeld[pResource] = oHeld;
    _oByOwnable[static_cast<const DWFOwnable*>(pResource)] = pResource;
    return pReplaced;
}

void DWFResourceContainer::_eraseUnique(tUniqueIndex& rIndex, const tKey& zKey, const DWFResource* pResource) {
    const auto it = rIndex.find(zKey);
    // The pointer check matters: a resource that never got a unique slot, because emplace kept
    // another's, must not erase that other's entry when it leaves.
    if (it != rIndex.end() && it->second == pResource) {
        rIndex.erase(it);
    }
}

void DWFResourceContainer::_eraseMulti(tMultiIndex& rIndex, const tKey& zKey, const DWFResource* pResource) {
    const auto oRange = rIndex.equal_range(zKey);
    // Only the first entry pairing this key with pResource is erased, and the return stops the
    // loop before the erased iterator would be advanced.
    for (auto it = oRange.first; it != oRange.second; ++it) {
        if (it->second == pResource) {
            rIndex.erase(it);
            return;
        }
    }
}

void DWFResourceContainer::_unfile(DWFResource* pResource) {
    const auto itHeld = _oHeld.find(pResource);
    if (itHeld == _oHeld.end()) {
        return;
    }
    const _tHeld& rHeld = itHeld->second;
    _eraseUnique(_oHRefIndex, rHeld.zHRef, pResource);
    if (rHeld.bHasObjectID) {
        _eraseUnique(_oObjectIDIndex, rHeld.zObjectID, pResource);
    }
    _eraseMulti(_oRoleIndex, rHeld.zRole, pResource);
    _eraseMulti(_oMIMEIndex, rHeld.zMIME, pResource);
    // Both directions go: entries where it is the parent are erased by key, and entries where it
    // is the child by a full walk. Example: with children C1 and C2 under P, and P under Q,
    // unfiling P removes P→C1, P→C2 and Q→P.
    _oParentIndex.erase(pResource);
    for (auto it = _oParentIndex.begin(); it != _oParentIndex.end();) {
        it = it->second == pResource ? _oParentIndex.erase(it) : std::next(it);
    }
    // The _oHeld entry is erased last, because rHeld refers into it.
    _oHeld.erase(itHeld);
    _oByOwnable.erase(static_cast<const DWFOwnable*>(pResource));
}

DWFResource* DWFResourceContainer::_removeResource(DWFResource* pResource, bool bDelete) {
    if (pResource == nullptr) {
        return nullptr;
    }
    const auto itHeld = _oHeld.find(pResource);
    const bool bHeld = itHeld != _oHeld.end();
    // The sink is removed even from a resource that is not held, which is then returned unchanged.
    pResource->removeNotificationSink(this);
    _unfile(pResource);
    if (!bHeld) {
        return pResource;
    }
    // Ownership is judged from the resource, not from the bOwned flag. An owned resource is
    // deleted with bDelete, otherwise released so it outlives the container; a merely observed one
    // is unobserved and returned.
    if (pResource->getOwner() == this) {
        if (bDelete) {
            delete pResource;
            return nullptr;
        }
        pResource->releaseOwner(this, true);
    } else {
        pResource->removeObserver(this);
    }
    return pResource;
}

DWFResource* DWFResourceContainer::removeResource(DWFResource* pResource, bool bDelete) {
    if (pResource == nullptr) {
        return nullptr;
    }
    // The lookup uses the resource's current href: null when no resource holds that key, and
    // DWFTypeMismatchException when another object does.
    const auto it = _oHRefIndex.find(_key(pResource->href()));
    if (it == _oHRefIndex.end()) {
        return nullptr;
    }
    if (it->second != pResource) {
        OSTREL_THROW(DWFTypeMismatchException, u"Resource with matching HREF was found but was not the same object",
                     "Parvane::DWFResourceContainer::removeResource");
    }
    return _removeResource(pResource, bDelete);
}

DWFResource* DWFResourceContainer::removeResourceByHREF(const DWFString& zHRef, bool bDelete) {
    // Unlike removeResource, a missing href throws DWFDoesNotExistException.
    const auto it = _oHRefIndex.find(_key(zHRef));
    if (it == _oHRefIndex.end()) {
        OSTREL_THROW(DWFDoesNotExistException, u"Resource not found",
                     "Parvane::DWFResourceContainer::removeResourceByHREF");
    }
    return _removeResource(it->second, bDelete);
}

DWFResource* DWFResourceContainer::removeResourceByObjectID(const DWFString& zObjectID, bool bDelete) {
    const auto it = _oObjectIDIndex.find(_key(zObjectID));
    if (it == _oObjectIDIndex.end()) {
        OSTREL_THROW(DWFDoesNotExistException, u"Resource not found",
                     "Parvane::DWFResourceContainer::removeResourceByObjectID");
    }
    return _removeResource(it->second, bDelete);
}

DWFIterator<DWFResource*>* DWFResourceContainer::_removeByKey(const tMultiIndex& rIndex, const DWFString& zKey,
                                                              bool bDelete) {
    const tKey zWanted = _key(zKey);
    // lower_bound finds the first entry not below the key. End means nothing matches and null is
    // returned, while a larger key yields an empty iterator.
    const auto itFirst = rIndex.lower_bound(zWanted);
    if (itFirst == rIndex.end()) {
        return nullptr;
    }
    std::unique_ptr<DWFCachingIterator<DWFResource*> > pRemoved(new (std::nothrow) DWFCachingIterator<DWFResource*>());
    if (!pRemoved) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate memory", "Parvane::DWFResourceContainer::_removeByKey");
    }
    // Matches are collected before removing, because _removeResource erases these very index
    // entries and would break the walk.
    std::vector<DWFResource*> oMatching;
    for (auto it = itFirst; it != rIndex.end() && it->first == zWanted; ++it) {
        oMatching.push_back(it->second);
    }
    for (DWFResource* pResource : oMatching) {
        pRemoved->add(pResource);
    }
    for (DWFResource* pResource : oMatching) {
        _removeResource(pResource, bDelete);
    }
    // The iterator is rewound so that the caller starts at the first removed resource. With
    // bDelete, null is returned even for matches that were only unobserved.
    pRemoved->reset();
    if (bDelete) {
        return nullptr;
    }
    return pRemoved.release();
}

DWFIterator<DWFResource*>* DWFResourceContainer::removeResourcesByRole(const DWFString& zRole, bool bDelete) {
    return _removeByKey(_oRoleIndex, zRole, bDelete);
}

DWFIterator<DWFResource*>* DWFResourceContainer::removeResourcesByMIME(const DWFString& zMIME, bool bDelete) {
    return _removeByKey(_oMIMEIndex, zMIME, bDelete);
}

DWFResource* DWFResourceContainer::findResourceByHREF(const DWFString& zHRef) const {
    const auto it = _oHRefIndex.find(_key(zHRef));
    return it == _oHRefIndex.end() ? nullptr : it->second;
}

DWFResource* DWFResourceContainer::findResourceByObjectID(const DWFString& zObjectID) const {
    const auto it = _oObjectIDIndex.find(_key(zObjectID));
    return it == _oObjectIDIndex.end() ? nullptr : it->second;
}

DWFResourceContainer::ResourceIterator* DWFResourceContainer::_find(const tMultiIndex& rIndex, const DWFString& zKey) {
    std::vector<DWFResource*> oFound;
    // A snapshot of the matches in index order; the caller deletes the iterator returned.
    const auto oRange = rIndex.equal_range(_key(zKey));
    for (auto it = oRange.first; it != oRange.second; ++it) {
        oFound.push_back(it->second);
    }
    return new ResourceIterator(std::move(oFound));
}

DWFResourceContainer::ResourceKVIterator* DWFResourceContainer::_pairs(const tMultiIndex& rIndex) {
    ResourceKVIterator::tPairs oPairs;
    // Keys are turned back into strings through c_str and paired with their resource, with
    // repeated keys included.
    for (const auto& rEntry : rIndex) {
        oPairs.emplace_back(DWFString(rEntry.first.c_str()), rEntry.second);
    }
    return new ResourceKVIterator(std::move(oPairs));
}

DWFResourceContainer::ResourceKVIterator* DWFResourceContainer::_pairs(const tUniqueIndex& rIndex) {
    ResourceKVIterator::tPairs oPairs;
    for (const auto& rEntry : rIndex) {
        oPairs.emplace_back(DWFString(rEntry.first.c_str()), rEntry.second);
    }
    return new ResourceKVIterator(std::move(oPairs));
}

DWFResourceContainer::ResourceIterator* DWFResourceContainer::findResourcesByRole(const DWFString& zRole) const {
    return _find(_oRoleIndex, zRole);
}

DWFResourceContainer::ResourceIterator* DWFResourceContainer::findResourcesByMIME(const DWFString& zMIME) const {
    return _find(_oMIMEIndex, zMIME);
}

DWFResourceContainer::ResourceKVIterator* DWFResourceContainer::getResourcesByRole() const {
    return _pairs(_oRoleIndex);
}

DWFResourceContainer::ResourceKVIterator* DWFResourceContainer::getResourcesByMIME() const {
    return _pairs(_oMIMEIndex);
}

DWFResourceContainer::ResourceKVIterator* DWFResourceContainer::getResourcesByHREF() const {
    return _pairs(_oHRefIndex);
}

DWFResourceContainer::ResourceKVIterator* DWFResourceContainer::getResourcesByObjectID() const {
    return _pairs(_oObjectIDIndex);
}

void DWFResourceContainer::hrefWillChange(DWFResource& rResource) {
    const auto itHeld = _oHeld.find(&rResource);
    // Only an entry that still maps to this resource is erased; the recorded key itself is updated
    // in hrefChanged.
    if (itHeld != _oHeld.end()) {
        _eraseUnique(_oHRefIndex, itHeld->second.zHRef, &rResource);
    }
}

void DWFResourceContainer::hrefChanged(DWFResource& rResource) {
    const auto itHeld = _oHeld.find(&rResource);
    if (itHeld != _oHeld.end()) {
        itHeld->second.zHRef = _key(rResource.href());
        // operator[] takes the new href's slot even if another resource is filed under it, so the
        // renamed resource wins.
        _oHRefIndex[itHeld->second.zHRef] = &rResource;
    }
}

void DWFResourceContainer::_serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Both forms walk the role index; a snapshot keeps the walk safe from changes the
    // resources make while they write.
    std::vector<DWFResource*> oByRole;
    for (const auto& rEntry : _oRoleIndex) {
        oByRole.push_back(rEntry.second);
    }

    // For each resource other than the descriptor, the manifest form assigns a package identity
    // from the container's name and a fresh UUID. It also sets the children's parent object id to
    // the resource's object id, which may have just been assigned.
    if (nFlags & DWFXMLSerializable::eManifest) {
        rSerializer.startElement(DWFXMLVocabulary::Element::Toc, DWFXMLVocabulary::Prefix::dwf);
        for (DWFResource* pResource : oByRole) {
            if (pResource->role() != kDescriptorRole) {
                pResource->setPackageIdentity(_zName, rSerializer.nextUUID(false));
                const auto oChildren = _oParentIndex.equal_range(pResource);
                for (auto it = oChildren.first; it != oChildren.second; ++it) {
                    it->second->setParent(pResource);
                }
            }
            // Descriptor resources still write their manifest entry.
            pResource->serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    } else if (nFlags & DWFXMLSerializable::eDescriptor) {
        // No Resources element is written when there are no resources, or when the only one is the
        // descriptor; a descriptor among others is skipped by the resource itself.
        if (oByRole.empty() || (oByRole.size() == 1 && oByRole.front()->role() == kDescriptorRole)) {
            return;
        }
        // The namespace prefix comes from the container's own serializer helper.
        rSerializer.startElement(DWFXMLVocabulary::Element::Resources, _oSerializer.namespaceXML(nFlags));
        for (DWFResource* pResource : oByRole) {
            pResource->serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    }
}

}  // namespace Parvane
