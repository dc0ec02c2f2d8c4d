/*
 * Builds and holds a package manifest: a manifest reader calls the provide methods while it
 * parses, and they file interfaces by object id, properties, sections and contents, which
 * serializeXML later writes back in a fixed order. Sections are kept in three vectors and a name
 * map, and _forgetSection keeps all four in step. A section or content manager with no owner
 * becomes owned by the manifest and is deleted with it; one that already has an owner is only
 * observed, and onOwnableDeleted drops the pointer when that owner deletes it.
 */
#include "dwf/package/Manifest.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Dependency.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/Interface.h"
#include "dwf/package/ManifestPresentations.h"
#include "dwf/package/Property.h"
#include "dwf/package/Section.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Erase-remove drops every occurrence of the section; a section that is not present leaves the
// list unchanged.
void eraseFrom(std::vector<DWFSection*>& rList, DWFSection* pSection) {
    rList.erase(std::remove(rList.begin(), rList.end(), pSection), rList.end());
}

}  // namespace

// The reference points into the iterator's own copy of the vector, so assigning through it changes
// nothing in the manifest.
DWFSection*& DWFManifest::SectionIterator::get() {
    if (!valid()) {
        OSTREL_THROW(DWFDoesNotExistException, u"No more elements", "Parvane::DWFManifest::SectionIterator::get");
    }
    return _oSections[_iCurrent];
}

DWFManifest::DWFManifest(DWFPackageReader* pPackageReader)
    : DWFManifestReader(pPackageReader, eProvideAll), _nVersion(0.0), _pContentManager(nullptr),
      _bOwnsContentManager(false), _pPresentations(nullptr) {
    _pContentManager = new DWFContentManager(pPackageReader);
    _pContentManager->setOwner(this);
    _bOwnsContentManager = true;
}

DWFManifest::DWFManifest(const DWFString& zObjectID)
    : DWFManifestReader(nullptr, eProvideAll), _nVersion(6.0), _zObjectID(zObjectID), _pContentManager(nullptr),
      _bOwnsContentManager(false), _pPresentations(nullptr) {
    _pContentManager = new DWFContentManager(nullptr);
    _pContentManager->setOwner(this);
    _bOwnsContentManager = true;
}

// Teardown order: interfaces, then global and ordinary sections, then the content manager, then
// the presentations; any exception is swallowed so destruction never throws.
DWFManifest::~DWFManifest() {
    try {
        for (auto& rEntry : _oInterfaces) {
            delete rEntry.second;
        }
        _oInterfaces.clear();
        // Iterates a copy because _releaseSection erases the section from the very vector being
        // walked.
        const std::vector<DWFSection*> oGlobals(_oGlobalSections);
        for (DWFSection* pSection : oGlobals) {
            _releaseSection(pSection);
        }
        const std::vector<DWFSection*> oSections(_oSections);
        for (DWFSection* pSection : oSections) {
            _releaseSection(pSection);
        }
        if (_pContentManager != nullptr) {
            DWFContentManager* pManager = _pContentManager;
            _pContentManager = nullptr;
            // The manager is deleted only when the manifest both holds the owned flag and is still
            // its recorded owner; otherwise the manifest just stops observing it.
            if (_bOwnsContentManager && pManager->getOwner() == this) {
                pManager->releaseOwner(this, true);
                delete pManager;
            } else {
                pManager->removeObserver(this);
            }
        }
        delete _pPresentations;
        _pPresentations = nullptr;
    } catch (...) {
    }
}

void DWFManifest::_releaseSection(DWFSection* pSection) {
    // The section leaves every list and the name map before it may be deleted, so no list keeps a
    // dangling pointer.
    _forgetSection(pSection);
    if (pSection->getOwner() == this) {
        pSection->releaseOwner(this, true);
        delete pSection;
    } else {
        pSection->removeObserver(this);
    }
}

void DWFManifest::_forgetSection(DWFSection* pSection) {
    eraseFrom(_oSections, pSection);
    eraseFrom(_oGlobalSections, pSection);
    eraseFrom(_oProvidedOrder, pSection);
    // erase returns the next iterator; every name that maps to the section is removed, not just
    // its current name.
    for (auto it = _oSectionNames.begin(); it != _oSectionNames.end();) {
        it = (it->second == pSection) ? _oSectionNames.erase(it) : std::next(it);
    }
}

double DWFManifest::provideVersion(double nVersion) {
    _nVersion = nVersion;
    return nVersion;
}

const char* DWFManifest::provideObjectID(const char* zObjectID) {
    _zObjectID = DWFString(zObjectID);
    return zObjectID;
}

DWFDependency* DWFManifest::provideDependency(DWFDependency* pDependency) {
    // Dependencies are not kept.
    delete pDependency;
    return nullptr;
}

DWFInterface* DWFManifest::provideInterface(DWFInterface* pInterface) {
    if (pInterface == nullptr) {
        return nullptr;
    }
    // Example: two distinct interfaces with object id "A" arrive; the second is deleted and the
    // first returned, so callers must use the returned pointer. Providing the held pointer again
    // returns it untouched.
    auto it = _oInterfaces.find(pInterface->objectID());
    if (it != _oInterfaces.end()) {
        if (it->second != pInterface) {
            delete pInterface;
        }
        return it->second;
    }
    _oInterfaces.emplace(pInterface->objectID(), pInterface);
    return pInterface;
}

DWFProperty* DWFManifest::provideProperty(DWFProperty* pProperty) {
    if (pProperty == nullptr) {
        return nullptr;
    }
    addProperty(pProperty, true);
    return pProperty;
}

DWFSection* DWFManifest::provideSection(DWFSection* pSection) {
    if (pSection == nullptr) {
        return nullptr;
    }
    // Providing the same section again is a no-op, so it is never listed or registered twice.
    if (std::find(_oProvidedOrder.begin(), _oProvidedOrder.end(), pSection) != _oProvidedOrder.end()) {
        return pSection;
    }
    // Global sections go to their own list, which serializeXML writes before the ordinary
    // sections.
    if (dynamic_cast<DWFGlobalSection*>(pSection) != nullptr) {
        _oGlobalSections.push_back(pSection);
    } else {
        _oSections.push_back(pSection);
    }
    _oProvidedOrder.push_back(pSection);
    // A later section with the same name replaces the earlier one in the map only; both stay
    // listed, and findSectionByName returns the later.
    _oSectionNames[pSection->name()] = pSection;
    if (pSection->getOwner() == nullptr) {
        pSection->setOwner(this);
    } else {
        pSection->addObserver(this);
    }
    // Each filed section gets the manifest's current content manager, whoever owns the section.
    pSection->setContentManager(_pContentManager);
    return pSection;
}

DWFContent* DWFManifest::provideContent(DWFContent* pContent) {
    if (pContent == nullptr) {
        return nullptr;
    }
    // With no content manager there is nowhere to file the content, so it is deleted and null
    // returned.
    if (_pContentManager == nullptr) {
        delete pContent;
        return nullptr;
    }
    // A second content under an id already filed is not kept: the first one stays.
    DWFContent* pFiled = _pContentManager->insertContent(pContent);
    if (pFiled != pContent) {
        delete pContent;
    }
    return pFiled;
}

DWFManifestPresentations* DWFManifest::providePresentations(DWFManifestPresentations* pPresentations) {
    if (pPresentations != nullptr && pPresentations != _pPresentations) {
        delete _pPresentations;
        _pPresentations = pPresentations;
    }
    // Presentations read from a package hold nothing until their document is read; without it
    // they would be lost when the manifest is written again.
    if (pPresentations != nullptr) {
        pPresentations->loadDocument();
    }
    return pPresentations;
}

DWFSection* DWFManifest::findSectionByName(const DWFString& zName) const {
    auto it = _oSectionNames.find(zName);
    return it != _oSectionNames.end() ? it->second : nullptr;
}

// Scans the provided order, so global and ordinary sections come mixed as they arrived; no match
// yields an iterator that is invalid at once, which the caller still deletes.
DWFManifest::SectionIterator* DWFManifest::findSectionsByType(const DWFString& zType) const {
    std::vector<DWFSection*> oFound;
    for (DWFSection* pSection : _oProvidedOrder) {
        if (pSection->type() == zType) {
            oFound.push_back(pSection);
        }
    }
    return new SectionIterator(oFound);
}

void DWFManifest::attachContentManager(DWFContentManager* pManager, bool bManifestOwns, bool bDeleteOld) {
    DWFContentManager* pOld = _pContentManager;
    // Example: the manifest owns pOld and attach(pNew, true, true) is called; pOld is deleted and
    // each section still pointing at it is moved to pNew. With bDeleteOld false, pOld is released
    // and unobserved but kept alive.
    if (pOld != nullptr && pOld != pManager) {
        if (bDeleteOld && _bOwnsContentManager && pOld->getOwner() == this) {
            pOld->releaseOwner(this, true);
            delete pOld;
            for (DWFSection* pSection : _oProvidedOrder) {
                if (pSection->getContentManager() == pOld) {
                    pSection->setContentManager(pManager);
                }
            }
        } else {
            pOld->releaseOwner(this, true);
            pOld->removeObserver(this);
        }
    }
    _pContentManager = pManager;
    // The owned flag is cleared first, so a null manager or one passed with bManifestOwns false
    // leaves the manifest owning nothing.
    _bOwnsContentManager = false;
    if (pManager != nullptr) {
        if (bManifestOwns) {
            if (pManager->getOwner() != this) {
                pManager->setOwner(this);
            }
            _bOwnsContentManager = true;
        } else if (pManager != pOld) {
            // A manager owned elsewhere is observed so onOwnableDeleted can clear the pointer;
            // re-attaching the same manager adds no second registration.
            pManager->addObserver(this);
        }
    }
}

void DWFManifest::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Only the manifest pass writes anything; calls with other flags return at once.
    if ((nFlags & eManifest) == 0) {
        return;
    }
    char zVersion[32];
    // "%#2.2g" keeps two significant digits and the decimal point: 6.0 gives "6.0", so the
    // namespace becomes "DWF-Manifest:6.0".
    std::snprintf(zVersion, sizeof(zVersion), "%#2.2g", _nVersion);
    DWFString zNamespace("DWF-Manifest:");
    zNamespace.append(zVersion);
    const DWFString zPrefix("dwf:");
    rSerializer.startElement(DWFString("Manifest"), zPrefix);
    rSerializer.addAttribute(DWFString("dwf"), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), DWFString(zVersion));
    rSerializer.addAttribute(DWFString("objectId"), _zObjectID);
    // This check runs after the Manifest element has been started and its attributes added.
    if (_oInterfaces.empty()) {
        OSTREL_THROW(DWFDoesNotExistException, u"There must be at least one document interface",
                     "Parvane::DWFManifest::serializeXML");
    }
    rSerializer.startElement(DWFString("Interfaces"), zPrefix);
    // Interfaces come out in map order, sorted by object id, not in the order provided.
    for (auto& rEntry : _oInterfaces) {
        rEntry.second->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
    // Always present, in category order and by name within a category.
    rSerializer.startElement(DWFString("Properties"), zPrefix);
    std::vector<DWFProperty*> oProperties;
    {
        // The unique_ptr deletes the iterator; a null iterator just gives an empty list.
        std::unique_ptr<DWFIterator<DWFProperty*> > pIterator(getPropertiesInOrder());
        for (; pIterator && pIterator->valid(); pIterator->next()) {
            oProperties.push_back(pIterator->get());
        }
    }
    // stable_sort keeps the container's order for properties with equal category and name;
    // categories "b" then "a" are written as "a" then "b".
    std::stable_sort(oProperties.begin(), oProperties.end(), [](DWFProperty* pA, DWFProperty* pB) {
        if (pA->category() != pB->category()) {
            return pA->category() < pB->category();
        }
        return pA->name() < pB->name();
    });
    for (DWFProperty* pProperty : oProperties) {
        pProperty->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
    if (_pContentManager != nullptr) {
        _pContentManager->serializeXML(rSerializer, nFlags);
    }
    // The presentations entry is written only when at least one presentation is held.
    if (_pPresentations != nullptr && _pPresentations->heldPresentationCount() > 0) {
        _pPresentations->serializeXML(rSerializer, nFlags);
    }
    rSerializer.startElement(DWFString("Sections"), zPrefix);
    for (DWFSection* pSection : _oGlobalSections) {
        pSection->serializeXML(rSerializer, nFlags);
    }
    for (DWFSection* pSection : _oSections) {
        pSection->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
    rSerializer.endElement();
}

void DWFManifest::onOwnershipLost(DWFOwnable*) {}

void DWFManifest::onOwnableDeleted(DWFOwnable* pOwnable) {
    // Sections are checked first, then the content manager, and anything else goes to the property
    // container. The return right after _forgetSection matters because that call has just modified
    // the vector being iterated.
    for (DWFSection* pSection : _oProvidedOrder) {
        if (static_cast<DWFOwnable*>(pSection) == pOwnable) {
            _forgetSection(pSection);
            return;
        }
    }
    if (_pContentManager != nullptr && static_cast<DWFOwnable*>(_pContentManager) == pOwnable) {
        _pContentManager = nullptr;
        _bOwnsContentManager = false;
        return;
    }
    DWFPropertyContainer::onOwnableDeleted(pOwnable);
}

}  // namespace Parvane
