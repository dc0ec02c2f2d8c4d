/*
 * Collects a package's sections, interfaces, presentations and properties into a manifest that is
 * made the first time one is needed. addSection and addGlobalSection give each section to the
 * manifest and record it in _oSections or _oGlobalSections, and _liveSections later keeps only
 * those the manifest still lists. When merging is on, _mergeContent gathers the contents the
 * sections' resources name into the writer's own content manager, and _restoreContent gives
 * borrowed contents back and clears the merge state. The writer owns the presentations until
 * _givePresentationsToManifest hands them to the manifest; from then on addPresentation refuses.
 */
#include "dwf/package/writer/PackageWriter.h"

#include <memory>
#include <new>
#include <set>
#include <utility>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/Resource.h"
#include "dwf/package/ResourceContainer.h"
#include "dwf/package/Section.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Section type names compared in addSection and addGlobalSection. The first two are counted per
// section, and each global type is allowed at most once per package.
const char16_t kEPlotType[] = u"com.velmora.dwf.ePlot";
const char16_t kEModelType[] = u"com.velmora.dwf.eModel";
const char16_t kEPlotGlobalType[] = u"com.velmora.dwf.ePlotGlobal";
const char16_t kEModelGlobalType[] = u"com.velmora.dwf.eModelGlobal";

}  // namespace

DWFPackageWriter::DWFPackageWriter(const DWFFile& rFile)
    : _oFile(rFile), _pManifest(nullptr), _nPlotOrder(1.0), _bEPlotGlobal(false), _bEModelGlobal(false),
      _nEPlotSections(0), _nEModelSections(0), _bMerging(false), _nMergeMode(0), _bStandardZipScheme(true),
      _pUndeclaredProvider(nullptr), _pUserData(nullptr), _pUserContext(nullptr), _pPresentations(nullptr) {
    _pPresentations = new DWFPackageContentPresentations();
}

DWFPackageWriter::~DWFPackageWriter() {
    // Deletion is wrapped so the destructor never lets an exception out.
    try {
        // Presentations never handed to the manifest (no write happened) are still ours.
        delete _pPresentations;
        _pPresentations = nullptr;
        delete _pManifest;
        _pManifest = nullptr;
    } catch (...) {
    }
}

// Hands ownership over only once: the pointer is cleared before the manifest takes it, so a second
// call returns at once and addPresentation then raises DWFIllegalStateException.
void DWFPackageWriter::_givePresentationsToManifest() {
    if (_pPresentations == nullptr) {
        return;
    }
    _ensureManifest();
    DWFPackageContentPresentations* pPresentations = _pPresentations;
    _pPresentations = nullptr;
    _pManifest->providePresentations(pPresentations);
}

// Returns the recorded sections the manifest still lists, in the order they were added. A section
// no longer in the manifest is left out, and without a manifest the result is empty.
std::vector<DWFSection*> DWFPackageWriter::_liveSections(bool bGlobal) const {
    std::vector<DWFSection*> oLive;
    if (_pManifest == nullptr) {
        return oLive;
    }
    std::set<DWFSection*> oHeld;
    std::unique_ptr<DWFManifest::SectionIterator> pHeld(bGlobal ? _pManifest->getGlobalSections()
                                                                : _pManifest->getSections());
    for (; pHeld->valid(); pHeld->next()) {
        oHeld.insert(pHeld->get());
    }
    for (DWFSection* pSection : bGlobal ? _oGlobalSections : _oSections) {
        if (oHeld.count(pSection) != 0) {
            oLive.push_back(pSection);
        }
    }
    return oLive;
}

void DWFPackageWriter::_ensureManifest() {
    if (_pManifest != nullptr) {
        return;
    }
    // The manifest's id is a fresh uuid from _oIdentifiers. The nothrow form turns an allocation
    // failure into DWFMemoryException.
    _pManifest = new (std::nothrow) DWFManifest(_oIdentifiers.uuid(false));
    if (_pManifest == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to create manifest", "Parvane::DWFPackageWriter::_ensureManifest");
    }
}

void DWFPackageWriter::_addDescriptorResource(DWFSection& rSection) {
    // For example, a section named "S1" gets the href "S1\descriptor.xml".
    DWFString zHRef(rSection.name());
    zHRef.append(u"\\descriptor.xml");
    DWFResource* pDescriptor =
        new (std::nothrow) DWFResource(DWFString(), DWFString(u"descriptor"), DWFString(u"text/xml"), zHRef);
    if (pDescriptor == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate desriptor resource",
                     "Parvane::DWFPackageWriter::addSection");
    }
    // The unique_ptr frees the new resource if removing the old descriptor-role resources throws;
    // ownership passes to the section only when addResource is reached.
    std::unique_ptr<DWFResource> pHeld(pDescriptor);
    rSection.removeResourcesByRole(DWFString(u"descriptor"), true);
    rSection.addResource(pHeld.release(), true, true, true, nullptr);
}

void DWFPackageWriter::addSection(DWFSection* pSection, DWFInterface* pInterface) {
    if (pSection == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No section provided", "Parvane::DWFPackageWriter::addSection");
    }
    // While merging is on, the section's own content manager is recorded so _mergeContent can
    // gather from it. This overwrites the writer's manager that setContentMergeMode recorded for
    // sections already present.
    if (_bMerging && pSection->getContentManager() != nullptr) {
        _oSectionContents[pSection] = pSection->getContentManager();
    }
    // A global section goes to addGlobalSection, which skips the interface, renaming, plot order
    // and type counts below.
    if (dynamic_cast<DWFGlobalSection*>(pSection) != nullptr) {
        addGlobalSection(pSection);
        return;
    }
    _ensureManifest();
    DWFInterface* pSectionInterface = pInterface != nullptr ? pInterface : pSection->buildInterface();
    if (pSectionInterface != nullptr) {
        _pManifest->provideInterface(pSectionInterface);
    }
    const DWFSection::tBehavior tBehavior = pSection->getBehavior();
    if (tBehavior.bRenameOnPublish) {
        pSection->rename(_oIdentifiers.next(false));
    }
    // Plot order counts up from 1.0 across the sections that publish a descriptor: the first gets
    // 1.0 and the second 2.0, while sections without a descriptor leave the counter alone.
    if (pSection->publishesDescriptor()) {
        pSection->setPlotOrder(_nPlotOrder);
        _nPlotOrder += 1.0;
        _addDescriptorResource(*pSection);
    }
    _pManifest->provideSection(pSection);
    _oSections.push_back(pSection);
    // Only the two plain types are counted; a section of any other type is added without being
    // counted.
    if (pSection->type() == kEPlotType) {
        ++_nEPlotSections;
    } else if (pSection->type() == kEModelType) {
        ++_nEModelSections;
    }
}

void DWFPackageWriter::addGlobalSection(DWFSection* pSection) {
    if (pSection == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No section provided",
                     "Parvane::DWFPackageWriter::addGlobalSection");
    }
    _ensureManifest();
    // pFlag points at the once-per-package flag of the two known global types. Any other global
    // type has no flag and may be added any number of times.
    bool* pFlag = nullptr;
    if (pSection->type() == kEPlotGlobalType) {
        pFlag = &_bEPlotGlobal;
    } else if (pSection->type() == kEModelGlobalType) {
        pFlag = &_bEModelGlobal;
    }
    if (pFlag != nullptr) {
        // A second global section of the same known type raises before the flag, the manifest or
        // the section list changes.
        if (*pFlag) {
            DWFString zMessage(u"Global section already exists [");
            zMessage.append(pSection->type());
            zMessage.append(u"]");
            OSTREL_THROW(DWFUnexpectedException, zMessage, "Parvane::DWFPackageWriter::addGlobalSection");
        }
        *pFlag = true;
    }
    if (pSection->hasDescriptorDocument()) {
        _addDescriptorResource(*pSection);
    }
    _pManifest->provideSection(pSection);
    _oGlobalSections.push_back(pSection);
}

DWFInterface* DWFPackageWriter::addInterface(DWFInterface* pInterface) {
    if (pInterface == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Interface must be specified",
                     "Parvane::DWFPackageWriter::addInterface");
    }
    _ensureManifest();
    return _pManifest->provideInterface(pInterface);
}

void DWFPackageWriter::attachContentManager(DWFContentManager* pManager, bool bManifestOwns) {
    _ensureManifest();
    _pManifest->attachContentManager(pManager, bManifestOwns, true);
}

DWFContentManager* DWFPackageWriter::getContentManager() {
    _ensureManifest();
    return _pManifest->getContentManager();
}

void DWFPackageWriter::addPresentation(DWFContentPresentation* pPresentation, bool bOwn) {
    if (_pPresentations == nullptr) {
        // After a write the presentations belong to the manifest, which has stored them.
        OSTREL_THROW(DWFIllegalStateException, u"The package presentations were already written",
                     "Parvane::DWFPackageWriter::addPresentation");
    }
    _pPresentations->addPresentation(pPresentation, bOwn);
}

DWFPropertyContainer& DWFPackageWriter::getManifestProperties() {
    _ensureManifest();
    return *_pManifest;
}

// Switching merging on also records the writer's own manager against every section added so far,
// so their contents take part in merging. Calling it again resets all those entries to the
// writer's manager.
void DWFPackageWriter::setContentMergeMode(int nMode) {
    _nMergeMode = nMode;
    _bMerging = true;
    DWFContentManager* pManager = getContentManager();
    for (DWFSection* pSection : _oSections) {
        _oSectionContents[pSection] = pManager;
    }
    for (DWFSection* pSection : _oGlobalSections) {
        _oSectionContents[pSection] = pManager;
    }
}

std::vector<std::pair<DWFResource*, DWFString> > DWFPackageWriter::_resourceContentIDs(const DWFSection& rSection) {
    // Walked through the resources themselves, in role order: what a descriptor writes is
    // each resource's own list, and a resource not serialized yet has no object id to be
    // found by.
    std::vector<std::pair<DWFResource*, DWFString> > oPairs;
    std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(rSection.getResourcesByRole());
    // A null iterator yields an empty list. Empty ids are skipped, and a resource naming several
    // ids gives one pair per id, so one id can appear more than once.
    for (; pResources && pResources->valid(); pResources->next()) {
        DWFResource* pResource = pResources->value();
        for (const DWFString& zID : pResource->contentIDs()) {
            if (!zID.empty()) {
                oPairs.emplace_back(pResource, zID);
            }
        }
    }
    return oPairs;
}

void DWFPackageWriter::_mergeContent() {
    DWFContentManager* pOwnManager = getContentManager();
    if (pOwnManager == nullptr) {
        return;
    }
    // Sections deleted since they were added have left the manifest; they are skipped.
    std::vector<std::pair<DWFSection*, DWFContentManager*> > oRecorded;
    for (bool bGlobal : {false, true}) {
        for (DWFSection* pSection : _liveSections(bGlobal)) {
            auto it = _oSectionContents.find(pSection);
            if (it != _oSectionContents.end() && it->second != nullptr) {
                oRecorded.push_back(*it);
            }
        }
    }
    // Nothing is merged when no recorded section's resources name a content id.
    bool bAnyID = false;
    for (auto& rEntry : oRecorded) {
        bAnyID = bAnyID || !_resourceContentIDs(*rEntry.first).empty();
    }
    if (!bAnyID) {
        return;
    }
    // Mode 0 borrows: each id that is missing from the writer's manager is removed from the
    // section's manager and inserted into the writer's, and _oBorrowedContents remembers where it
    // came from for _restoreContent. Sections whose manager is the writer's own are left alone.
    if (_nMergeMode == 0) {
        for (auto& rEntry : oRecorded) {
            for (auto& rPair : _resourceContentIDs(*rEntry.first)) {
                const DWFString& zID = rPair.second;
                if (pOwnManager->getContent(zID) != nullptr || rEntry.second == pOwnManager) {
                    continue;
                }
                // An id neither manager holds names nothing to gather: it is skipped.
                DWFContent* pContent = rEntry.second->removeContent(zID, DWFString(), false);
                if (pContent == nullptr) {
                    continue;
                }
                _oBorrowedContents[pContent] = rEntry.second;
                pOwnManager->insertContent(pContent);
            }
        }
        return;
    }
    // Merge modes: every content the sections refer to is folded into the primary content,
    // and the resources that named it name the primary content instead.
    DWFContent* pPrimary = pOwnManager->getContent();
    if (pPrimary == nullptr) {
        pPrimary = pOwnManager->addContent();
    }
    const DWFString zPrimaryID(pPrimary->getID());
    // Mode 1 passes true to mergeContent, and every other non-zero mode passes false.
    const bool bKeepLocal = (_nMergeMode == 1);
    // (manager, id) of every content folded in so far. A content of the writer's own manager
    // is gone once folded in; resources met later that name it still move to the primary
    // content, so no descriptor names a content the package does not hold.
    std::set<std::pair<DWFContentManager*, DWFString> > oMerged;
    for (auto& rEntry : oRecorded) {
        DWFContentManager* pManager = rEntry.second;
        for (auto& rPair : _resourceContentIDs(*rEntry.first)) {
            const DWFString& zID = rPair.second;
            // Example: two resources name id "A" of the same manager. The first folds "A" into the
            // primary content, and the second finds it in oMerged, so only its mapping moves.
            const bool bSeen = oMerged.count(std::make_pair(pManager, zID)) != 0;
            if (!bSeen) {
                DWFContent* pContent = pManager->getContent(zID);
                // An id the manager does not hold, or the primary content itself, is skipped
                // entirely, so the resources naming it keep their mapping.
                if (pContent == nullptr || pContent == pPrimary) {
                    continue;
                }
                pPrimary->mergeContent(pContent, bKeepLocal);
                oMerged.insert(std::make_pair(pManager, zID));
                if (pManager == pOwnManager) {
                    pOwnManager->removeContent(zID, DWFString(), true);
                }
            }
            // Every resource naming a folded id is remapped to the primary content's id, whether
            // the id was folded now or earlier.
            rEntry.first->updateResourceContentMapping(rPair.first, zID, zPrimaryID);
        }
    }
}

// Each borrowed content is removed from the writer's manager by its id and reinserted into the
// manager it came from. When that removal returns null, nothing is reinserted. Merge state is then
// cleared and merging stays off until setContentMergeMode is called again.
void DWFPackageWriter::_restoreContent() {
    DWFContentManager* pOwnManager = _pManifest != nullptr ? _pManifest->getContentManager() : nullptr;
    for (auto& rEntry : _oBorrowedContents) {
        if (rEntry.second == nullptr || rEntry.second == pOwnManager) {
            continue;
        }
        DWFContent* pContent = rEntry.first;
        if (pOwnManager != nullptr) {
            pContent = pOwnManager->removeContent(pContent->getID(), DWFString(), false);
        }
        if (pContent != nullptr) {
            rEntry.second->insertContent(pContent);
        }
    }
    _oBorrowedContents.clear();
    _oSectionContents.clear();
    _bMerging = false;
}

}  // namespace Parvane
