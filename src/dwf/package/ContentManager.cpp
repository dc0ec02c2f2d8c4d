/*
 * Implements DWFContentManager, which keeps content documents in a skip list keyed by id text and
 * marks one of them as primary. Contents are created (addContent) or adopted (insertContent), then
 * owned and observed by the manager. Removal, deletion by another owner (onOwnableDeleted) and
 * merging each leave the primary pointer on a filed content, or null when none is left. Walks over
 * every content go through _contents, a copied vector, so the map can change while a loop runs, as
 * it does in the destructor and mergeContents.
 */
#include "dwf/package/ContentManager.h"

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFContentManager::DWFContentManager(DWFPackageReader* pReader)
    : _pPrimaryContent(nullptr), _pIDProvider(new DWFUUID()), _pPackageReader(pReader) {
    // A throwing constructor runs no destructor, so the id provider made in the initializer list
    // is deleted here before rethrowing.
    try {
        _pIDProvider->uuid(false);
    } catch (...) {
        delete _pIDProvider;
        throw;
    }
}

DWFContentManager::~DWFContentManager() {
    try {
        // The map is copied and cleared, and primary is nulled, before anything is deleted. If a
        // delete calls back into onOwnableDeleted, _unfile then finds no entry and returns early.
        const tContentList oContents = _contents();
        _oContents.clear();
        _pPrimaryContent = nullptr;
        for (DWFContent* pContent : oContents) {
            DWFOwner* pOwner = pContent->getOwner();
            // A content with no owner is deleted as well as one this manager owns.
            if (pOwner == this || pOwner == nullptr) {
                delete pContent;
            } else {
                // Another owner keeps it; it must not reach back to this manager.
                pContent->removeObserver(this);
                if (pContent->getContentManager() == this) {
                    pContent->setContentManager(nullptr);
                }
            }
        }
    } catch (...) {
    }
    delete _pIDProvider;
    _pIDProvider = nullptr;
    try {
        // This has its own try block, like the content loop above, so the destructor never throws.
        _notifyDelete();
    } catch (...) {
    }
}

// Copies the values in id order. A null iterator raises DWFMemoryException.
DWFContentManager::tContentList DWFContentManager::_contents() const {
    tContentList oContents;
    DWFStringKeySkipList<DWFContent*>::ConstIterator* pIterator = _oContents.constIterator();
    if (pIterator == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate iterator", "Parvane::DWFContentManager");
    }
    for (; pIterator->valid(); pIterator->next()) {
        oContents.push_back(pIterator->value());
    }
    delete pIterator;
    return oContents;
}

DWFContent* DWFContentManager::_firstContent() const {
    const tContentList oContents = _contents();
    return oContents.empty() ? nullptr : oContents.front();
}

// Scans by pointer value instead of finding getID(), so the walk takes time linear in the number
// of contents.
bool DWFContentManager::_unfile(DWFContent* pContent) {
    // Filed under its id at filing time; the content may have been given another id since.
    DWFStringKeySkipList<DWFContent*>::Iterator* pIterator = _oContents.iterator();
    if (pIterator == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate iterator", "Parvane::DWFContentManager");
    }
    bool bFound = false;
    DWFString zKey;
    for (; pIterator->valid(); pIterator->next()) {
        if (pIterator->value() == pContent) {
            zKey = pIterator->key();
            bFound = true;
            break;
        }
    }
    delete pIterator;
    if (bFound) {
        // The entry is erased only after the iterator is deleted, so the walk never sees the map
        // change.
        _oContents.erase(zKey);
    }
    return bFound;
}

DWFContent* DWFContentManager::getContent(const DWFString& zId) {
    if (!zId.empty()) {
        DWFContent** ppContent = _oContents.find(zId);
        return ppContent ? *ppContent : nullptr;
    }
    if (_pPrimaryContent != nullptr) {
        return _pPrimaryContent;
    }
    if (_oContents.size() != 0) {
        OSTREL_THROW(DWFUnexpectedException, u"PrimaryContent should not be NULL if a content exists",
                     "Parvane::DWFContentManager::getContent");
    }
    // A manager built with a package reader does not create a content on demand and returns null.
    // With no reader, addContent() files a new content that becomes primary because the map size
    // is then 1.
    return _pPackageReader ? nullptr : addContent();
}

DWFContent* DWFContentManager::addContent(const DWFString& zId, DWFPackageReader* pReader) {
    if (!zId.empty()) {
        if (DWFContent** ppContent = _oContents.find(zId)) {
            return *ppContent;
        }
    }
    // A reader-bound content gets its manager set explicitly; the other constructor receives the
    // manager directly.
    DWFContent* pContent = nullptr;
    if (pReader != nullptr) {
        pContent = new DWFContent(pReader, zId);
        pContent->setContentManager(this);
    } else {
        pContent = new DWFContent(this, zId);
    }
    // If setOwner or insert throws, the new content is deleted so it is never left without a
    // holder.
    try {
        pContent->setOwner(this);
        _oContents.insert(pContent->getID(), pContent, true);
    } catch (...) {
        delete pContent;
        throw;
    }
    if (_oContents.size() == 1) {
        _pPrimaryContent = pContent;
    }
    return pContent;
}

DWFContent* DWFContentManager::insertContent(DWFContent* pContent) {
    if (pContent == nullptr) {
        return nullptr;
    }
    // On a duplicate id, the filed content is returned and pContent is neither filed nor owned.
    if (DWFContent** ppFiled = _oContents.find(pContent->getID())) {
        return *ppFiled;
    }
    _oContents.insert(pContent->getID(), pContent, false);
    pContent->setContentManager(this);
    pContent->setOwner(this);
    if (_oContents.size() == 1) {
        _pPrimaryContent = pContent;
    }
    return pContent;
}

// Example: with "a" (primary), "b" and "c", removeContent("a", "c") makes "c" primary, and
// removeContent("a") makes "b" primary as first in id order. zNewPrimaryID is ignored when zId is
// not primary. Naming the removed content itself throws.
DWFContent* DWFContentManager::removeContent(const DWFString& zId, const DWFString& zNewPrimaryID, bool bDeleteIfOwned) {
    DWFContent** ppContent = _oContents.find(zId);
    if (ppContent == nullptr) {
        return nullptr;
    }
    DWFContent* pContent = *ppContent;
    const bool bPrimary = (pContent == _pPrimaryContent);
    // Checked before anything changes: failing afterwards would leave the content neither
    // filed, nor deleted, nor returned.
    DWFContent* pNewPrimary = nullptr;
    if (bPrimary && !zNewPrimaryID.empty()) {
        DWFContent** ppNew = _oContents.find(zNewPrimaryID);
        if (ppNew == nullptr || *ppNew == pContent) {
            OSTREL_THROW(DWFUnexpectedException,
                         u"Could not set primary content since the requested content was not found",
                         "Parvane::DWFContentManager::removeContent");
        }
        pNewPrimary = *ppNew;
    }
    const bool bOwned = (pContent->getOwner() == this);
    if (bOwned) {
        pContent->releaseOwner(this, true);
    } else {
        pContent->removeObserver(this);
    }
    _oContents.erase(zId);
    if (bPrimary) {
        _pPrimaryContent = pNewPrimary ? pNewPrimary : _firstContent();
    }
    // A content the manager does not own is never deleted here and is always returned.
    if (bOwned && bDeleteIfOwned) {
        delete pContent;
        return nullptr;
    }
    return pContent;
}

// Appends to rContents without clearing it first, then empties the map and the primary pointer.
void DWFContentManager::removeContents(tContentList& rContents) {
    const tContentList oContents = _contents();
    for (DWFContent* pContent : oContents) {
        if (pContent->getOwner() == this) {
            pContent->releaseOwner(this, true);
        } else {
            pContent->removeObserver(this);
        }
        rContents.push_back(pContent);
    }
    _oContents.clear();
    _pPrimaryContent = nullptr;
}

DWFContent* DWFContentManager::findContentByHRef(const DWFString& zHRef) {
    for (DWFContent* pContent : _contents()) {
        if (pContent->getHRef() == zHRef) {
            return pContent;
        }
    }
    return nullptr;
}

void DWFContentManager::onOwnableDeleted(DWFOwnable* pOwnable) {
    DWFContent* pContent = dynamic_cast<DWFContent*>(pOwnable);
    // Non-content ownables, and contents not filed here, are ignored.
    if (pContent == nullptr || !_unfile(pContent)) {
        return;
    }
    // The primary content must not outlive its deletion here.
    if (pContent == _pPrimaryContent) {
        _pPrimaryContent = _firstContent();
    }
}

void DWFContentManager::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Nothing is written, not even the element, outside the manifest form or with an empty map.
    if ((nFlags & eManifest) == 0 || _oContents.size() == 0) {
        return;
    }
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Contents), DWFString(DWFXMLVocabulary::Prefix::dwf));
    if (_pPrimaryContent == nullptr) {
        OSTREL_THROW(DWFIllegalStateException, u"The content manager has content, but the primary content was not set",
                     "Parvane::DWFContentManager::serializeXML");
    }
    _pPrimaryContent->serializeXML(rSerializer, nFlags);
    for (DWFContent* pContent : _contents()) {
        // The primary content was already written first, so it is skipped here.
        if (pContent != _pPrimaryContent) {
            pContent->serializeXML(rSerializer, nFlags);
        }
    }
    rSerializer.endElement();
}

void DWFContentManager::mergeContents(bool bKeepLocalValues) {
    if (_oContents.size() == 0 || _pPrimaryContent == nullptr) {
        return;
    }
    DWFContent* pPrimary = _pPrimaryContent;
    pPrimary->load();
    std::vector<Ostrel::DWFString> oMerged;
    // Every content is loaded, including the primary again, before it is merged.
    for (DWFContent* pContent : _contents()) {
        pContent->load();
        if (pContent != pPrimary) {
            pPrimary->mergeContent(pContent, bKeepLocalValues);
            oMerged.push_back(pContent->getID());
        }
    }
    // Ids are removed only after the loop, so the map never changes while merging. None of these
    // ids is primary, so the primary stays in place. Example: primary "a" with "b" and "c" leaves
    // only "a".
    for (const Ostrel::DWFString& zId : oMerged) {
        removeContent(zId, Ostrel::DWFString(), true);
    }
}

}  // namespace Parvane
