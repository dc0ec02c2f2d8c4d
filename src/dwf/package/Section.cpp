/*
 * Reads and writes one section of a package. The section holds resources and properties through
 * its container bases, and it reads descriptor, object definition, content definition and content
 * presentation documents from its resources by handing each resource's stream to a caller's
 * callback. A map from resources to content ids is kept in step with adding, removing and
 * remapping, and getContentDefinition uses it to reach the content manager. While a descriptor is
 * parsed, _pReadingDescriptor marks that resource so the build and keep callbacks never replace or
 * delete it. serializeXML writes either the manifest entry or the descriptor body.
 */
#include "dwf/package/Section.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Interface.h"
#include "dwf/package/ObjectDefinition.h"
#include "dwf/package/Property.h"
#include "dwf/package/reader/SectionDescriptorReader.h"
#include "dwf/package/utility/WebHost.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Passed with each of the label, label icon id and initial URI properties that the descriptor form
// adds.
const DWFString kHidden("hidden");

// The attribute name without one leading "dwf:".
const char* stripDWF(const char* zName) {
    // Only this exact four-character prefix is stripped. "dwf:name" gives "name", while "DWF:name"
    // or "dwfname" is compared unchanged.
    return std::strncmp(zName, "dwf:", 4) == 0 ? zName + 4 : zName;
}

// All three behavior flags start set, so a new section publishes both its descriptor and its
// resources to the manifest unless told otherwise.
const DWFSection::tBehavior kDefaultBehavior = {true, true, true};

}  // namespace

// Used when reading: type, name and title are left empty for parseAttributeList to fill. Plot
// order starts at 0 here but at -1 in the named constructor.
DWFSection::DWFSection(DWFPackageReader* pPackageReader)
    : _pLabelIconResource(nullptr), _nVersion(0.0), _nPlotOrder(0.0), _pPackageReader(pPackageReader),
      _pContentManager(nullptr), _tBehavior(kDefaultBehavior), _bContentPresentationsRead(false), _pReadingDescriptor(nullptr) {}

DWFSection::DWFSection(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                       DWFPackageReader* pPackageReader)
    : _zType(zType), _zName(zName), _zTitle(zTitle), _pLabelIconResource(nullptr), _nVersion(0.0),
      _nPlotOrder(-1.0), _pPackageReader(pPackageReader), _pContentManager(nullptr), _tBehavior(kDefaultBehavior),
      _bContentPresentationsRead(false), _pReadingDescriptor(nullptr) {}

// Has no package reader and no name; the name can be given later by rename or by reading
// attributes.
DWFSection::DWFSection(const DWFString& zType, const DWFString& zTitle, const DWFString& zObjectID, double nVersion,
                       double nPlotOrder, const DWFSource& rSource)
    : _zType(zType), _zTitle(zTitle), _pLabelIconResource(nullptr), _zObjectID(zObjectID), _nVersion(nVersion),
      _nPlotOrder(nPlotOrder), _oSource(rSource), _pPackageReader(nullptr), _pContentManager(nullptr),
      _tBehavior(kDefaultBehavior), _bContentPresentationsRead(false), _pReadingDescriptor(nullptr) {}

// Only the section's own fields are copied. The base parts are built empty, so the copy holds none
// of rOther's resources or properties, and its content mapping is empty as well. Label, label icon
// id and initial URI start empty. The copy shares the label icon resource, package reader and
// content manager pointers, and _pReadingDescriptor starts null because the copy is not reading
// anything.
DWFSection::DWFSection(const DWFSection& rOther)
    : DWFXMLBuildable(), DWFXMLSerializable(), DWFOwnable(), DWFResourceContainer(), DWFPropertyContainer(),
      DWFXMLElementBuilder(),
      _zType(rOther._zType), _zName(rOther._zName), _zTitle(rOther._zTitle),
      _pLabelIconResource(rOther._pLabelIconResource), _zObjectID(rOther._zObjectID), _nVersion(rOther._nVersion),
      _nPlotOrder(rOther._nPlotOrder), _oSource(rOther._oSource), _pPackageReader(rOther._pPackageReader),
      _pContentManager(rOther._pContentManager), _tBehavior(rOther._tBehavior),
      _bContentPresentationsRead(rOther._bContentPresentationsRead), _pReadingDescriptor(nullptr) {}

// Clears the label, label icon id and initial URI, as the copy constructor does. Resources,
// properties and the content mapping of this section stay as they were. _pReadingDescriptor is
// left untouched.
DWFSection& DWFSection::operator=(const DWFSection& rOther) {
    if (this != &rOther) {
        _zType = rOther._zType;
        _zName = rOther._zName;
        _zTitle = rOther._zTitle;
        _zLabel = DWFString();
        _zLabelIconResourceID = DWFString();
        _pLabelIconResource = rOther._pLabelIconResource;
        _zInitialURI = DWFString();
        _zObjectID = rOther._zObjectID;
        _nVersion = rOther._nVersion;
        _nPlotOrder = rOther._nPlotOrder;
        _oSource = rOther._oSource;
        _pPackageReader = rOther._pPackageReader;
        _pContentManager = rOther._pContentManager;
        _tBehavior = rOther._tBehavior;
        _bContentPresentationsRead = rOther._bContentPresentationsRead;
    }
    return *this;
}

DWFSection::~DWFSection() {
    try {
        // Any exception from _notifyDelete is swallowed so that destruction never throws.
        _notifyDelete();
    } catch (...) {
    }
}

void DWFSection::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", "Parvane::DWFSection::parseAttributeList");
    }
    // Only the first occurrence of each attribute counts. For "dwf:name"="A" followed by
    // "name"="B", the name stays "A". Attributes are read as name/value pairs until a null name.
    bool bName = false, bType = false, bTitle = false;
    for (const char** pp = ppAttributeList; *pp != nullptr; pp += 2) {
        const char* zName = stripDWF(pp[0]);
        if (!bName && std::strcmp(zName, "name") == 0) {
            bName = true;
            _zName = DWFString(pp[1]);
        } else if (!bType && std::strcmp(zName, "type") == 0) {
            bType = true;
            _zType = DWFString(pp[1]);
        } else if (!bTitle && std::strcmp(zName, "title") == 0) {
            bTitle = true;
            _zTitle = DWFString(pp[1]);
        }
    }
}

// The new name is the type, an underscore and the suffix: type "plot" with suffix "3" gives
// "plot_3". The title is untouched.
void DWFSection::rename(const DWFString& zSuffix) {
    DWFString zName(_zType);
    zName.append(u"_");
    zName.append(zSuffix);
    _zName = zName;
}

void DWFSection::_parseDescriptor(DWFXMLCallback& rCallback, DWFInputStream& rStream) {
    // A descriptor reader starts every document afresh, also after one the parser gave up on.
    DWFSectionDescriptorReader* pReader = dynamic_cast<DWFSectionDescriptorReader*>(&rCallback);
    if (pReader != nullptr) {
        pReader->resetReader();
    }
    try {
        DWFXMLParser oParser(&rCallback);
        oParser.parseDocument(rStream);
    } catch (...) {
        // Reset again on failure so no half-read state lingers, then rethrow the parser's
        // exception unchanged.
        if (pReader != nullptr) {
            pReader->resetReader();
        }
        throw;
    }
}

// _pReadingDescriptor points at rResource only while it is parsed, so the build and keep callbacks
// can tell which descriptor is being read. The outer value is restored on success and failure
// alike, so nested reads unwind correctly.
void DWFSection::readDescriptor(DWFXMLCallback& rCallback, DWFResource& rResource) {
    // The stream is owned here and freed when the read ends. A resource that gives no stream is
    // reported as a missing descriptor.
    std::unique_ptr<DWFInputStream> pStream(rResource.getInputStream());
    if (!pStream) {
        OSTREL_THROW(DWFDoesNotExistException, u"This section does not have a descriptor",
                     "Parvane::DWFSection::readDescriptor");
    }
    DWFResource* pOuter = _pReadingDescriptor;
    _pReadingDescriptor = &rResource;
    try {
        _parseDescriptor(rCallback, *pStream);
    } catch (...) {
        _pReadingDescriptor = pOuter;
        throw;
    }
    _pReadingDescriptor = pOuter;
}

DWFResource* DWFSection::readDescriptor(DWFXMLCallback* pCallback) {
    if (pCallback == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A section descriptor reader interface must be provided",
                     "Parvane::DWFSection::readDescriptor");
    }
    // The first "descriptor" resource in order of adding is read and returned. It stays held by
    // the section.
    std::unique_ptr<ResourceIterator> pIterator(findResourcesByRole(DWFString("descriptor")));
    if (!pIterator || !pIterator->valid()) {
        OSTREL_THROW(DWFDoesNotExistException, u"This section does not have a descriptor",
                     "Parvane::DWFSection::readDescriptor");
    }
    DWFResource* pResource = pIterator->get();
    readDescriptor(*pCallback, *pResource);
    return pResource;
}

void DWFSection::_parseContentDefinition(DWFXMLCallback& rCallback, DWFInputStream& rStream) {
    DWFContent::parseContentStream(&rStream, rCallback);
}

void DWFSection::_parseObjectDefinition(DWFXMLCallback& rCallback, DWFInputStream& rStream) {
    // An object definition reader starts each document afresh, also after a failed one.
    if (DWFObjectDefinitionReader* pReader = dynamic_cast<DWFObjectDefinitionReader*>(&rCallback)) {
        pReader->read(rStream);
        return;
    }
    DWFXMLParser oParser(&rCallback);
    oParser.parseDocument(rStream);
}

void DWFSection::_parseContentPresentations(DWFXMLCallback& rCallback, DWFInputStream& rStream) {
    DWFPackageContentPresentations::_parseDocument(rStream, rCallback);
}

// Collects the resources whose role equals either text, in role order and, within a role, in the
// order of adding. Giving the same role twice asks for one role. Each resource is tested once
// against both texts, so "content definition" given twice still yields each such resource once.
std::vector<DWFResource*> DWFSection::_resourcesOfRoles(const char* zFirst, const char* zSecond) const {
    std::vector<DWFResource*> oFound;
    const DWFString zRoleA(zFirst);
    const DWFString zRoleB(zSecond);
    std::unique_ptr<ResourceKVIterator> pResources(getResourcesByRole());
    // A null iterator is treated as no resources.
    for (; pResources && pResources->valid(); pResources->next()) {
        if (pResources->key() == zRoleA || pResources->key() == zRoleB) {
            oFound.push_back(pResources->value());
        }
    }
    return oFound;
}

void DWFSection::_parseResource(DWFResource& rResource, DWFXMLCallback& rCallback,
                                void (DWFSection::*fParse)(DWFXMLCallback&, DWFInputStream&), const char* zFunction) {
    // The stream lives only for this one parse. zFunction names the public caller in the exception
    // raised when there is no stream.
    std::unique_ptr<DWFInputStream> pStream(rResource.getInputStream());
    if (!pStream) {
        OSTREL_THROW(DWFIOException, u"The resource holds no bytes to read", zFunction);
    }
    (this->*fParse)(rCallback, *pStream);
}

// With a resource, only that resource is read. With null, every "object definition" and "markup
// object definition" resource is parsed into the same callback in turn. An exception stops the
// loop, and the resources before it stay read.
void DWFSection::readObjectDefinition(DWFXMLCallback& rCallback, DWFResource* pResource) {
    const std::vector<DWFResource*> oResources =
        pResource != nullptr ? std::vector<DWFResource*>{pResource}
                             : _resourcesOfRoles("object definition", "markup object definition");
    for (DWFResource* pEach : oResources) {
        _parseResource(*pEach, rCallback, &DWFSection::_parseObjectDefinition,
                       "Parvane::DWFSection::readObjectDefinition");
    }
}

DWFContent*& DWFSection::ContentIterator::get() {
    if (!valid()) {
        OSTREL_THROW(DWFDoesNotExistException, u"No more elements", "Parvane::DWFSection::ContentIterator::get");
    }
    return _oContents[_iCurrent];
}

void DWFSection::readContentDefinition(DWFContentResourceReader& rReader, DWFResource* pResource) {
    const std::vector<DWFResource*> oResources =
        pResource != nullptr ? std::vector<DWFResource*>{pResource}
                             : _resourcesOfRoles("content definition", "content definition");
    for (DWFResource* pEach : oResources) {
        // The reader is told which resource's object id it is reading. The id is cleared
        // afterwards, on failure too, so a later read does not inherit it.
        rReader.setResourceObjectID(pEach->objectID());
        try {
            _parseResource(*pEach, rReader, &DWFSection::_parseContentDefinition,
                           "Parvane::DWFSection::readContentDefinition");
        } catch (...) {
            rReader.setResourceObjectID(DWFString());
            throw;
        }
        rReader.setResourceObjectID(DWFString());
    }
}

// Returns null for a null resource or one whose role is not "content definition". It also returns
// null when the content is not loaded and bLoad is false.
DWFContent* DWFSection::getContentDefinition(DWFResource* pResource, DWFContentResourceReader* pFilter, bool bLoad) {
    if (pResource == nullptr || pResource->role() != DWFString("content definition")) {
        return nullptr;
    }
    // The content id comes from the mapping filled by addResource and
    // updateResourceContentMapping. A resource that was never mapped throws.
    auto itContent = _oResourceContents.find(pResource);
    if (itContent == _oResourceContents.end()) {
        OSTREL_THROW(DWFUnexpectedException, u"Could not determine the content ID associated with resource.",
                     "Parvane::DWFSection::getContentDefinition");
    }
    // A missing content manager is reported the same way as an unknown content id.
    DWFContent* pContent = _pContentManager != nullptr ? _pContentManager->getContent(itContent->second) : nullptr;
    if (pContent == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No content found for the content resource.",
                     "Parvane::DWFSection::getContentDefinition");
    }
    if (!pContent->isLoaded()) {
        if (!bLoad) {
            return nullptr;
        }
        pContent->load();
    }
    // When the content already has instances from this resource, the definition is not read again.
    if (pContent->hasResourceInstances(pResource->objectID())) {
        return pContent;
    }
    // The filter only for this part: the content must not keep a pointer its caller may free.
    DWFContentResourceReader& rReader = *pContent;
    // The old filter is put back on success and on failure alike.
    DWFContentResourceReader* pOldFilter = rReader.getFilter();
    rReader.setFilter(pFilter);
    try {
        readContentDefinition(rReader, pResource);
    } catch (...) {
        rReader.setFilter(pOldFilter);
        throw;
    }
    rReader.setFilter(pOldFilter);
    return pContent;
}

// Entries are keyed by each resource's object id, so two content definition resources with one
// object id leave only the later one's content. Resources for which getContentDefinition gives
// null add nothing.
void DWFSection::getContentDefinitions(tContentMap& rContents, DWFContentResourceReader* pFilter, bool bLoad) {
    for (DWFResource* pResource : _resourcesOfRoles("content definition", "content definition")) {
        DWFContent* pContent = getContentDefinition(pResource, pFilter, bLoad);
        if (pContent != nullptr) {
            rContents[pResource->objectID()] = pContent;
        }
    }
}

// Returns null rather than an empty iterator when nothing was found. The list may hold one content
// more than once when several resources map to it.
DWFSection::ContentIterator* DWFSection::getContentDefinitions(DWFContentResourceReader* pFilter, bool bLoad) {
    tContentMap oContents;
    getContentDefinitions(oContents, pFilter, bLoad);
    if (oContents.empty()) {
        return nullptr;
    }
    std::vector<DWFContent*> oList;
    for (const auto& rEntry : oContents) {
        oList.push_back(rEntry.second);
    }
    return new ContentIterator(oList);
}

DWFObjectDefinition* DWFSection::getObjectDefinition(DWFObjectDefinitionReader* pFilter, DWFResource* pResource) {
    // Allocated without throwing so that a failed allocation becomes a DWFMemoryException. The
    // unique_ptr frees the definition if reading throws, and on success the caller owns it. A null
    // filter is simply not set.
    std::unique_ptr<DWFObjectDefinition> pDefinition(new (std::nothrow) DWFObjectDefinition(_pPackageReader));
    if (!pDefinition) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate instance tree", "Parvane::DWFSection::getObjectDefinition");
    }
    if (pFilter != nullptr) {
        pDefinition->setFilter(pFilter);
    }
    readObjectDefinition(*pDefinition, pResource);
    return pDefinition.release();
}

// Reads every object definition resource with no filter.
DWFObjectDefinition* DWFSection::getObjectDefinition() { return getObjectDefinition(nullptr, nullptr); }

void DWFSection::readContentPresentations(DWFContentPresentationReader* pFilter, DWFResource* pResource) {
    // The resource itself is the reader. Its filter is swapped in for this read and the old one is
    // restored even when reading throws. The static_cast selects the callback overload rather than
    // calling this one again.
    DWFContentPresentationResource* pPresentations = dynamic_cast<DWFContentPresentationResource*>(pResource);
    if (pPresentations == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"The resource must be a content presentation resource",
                     "Parvane::DWFSection::readContentPresentations");
    }
    DWFContentPresentationReader& rReader = *pPresentations;
    DWFContentPresentationReader* pOldFilter = rReader.getFilter();
    rReader.setFilter(pFilter);
    try {
        readContentPresentations(static_cast<DWFXMLCallback&>(rReader), pResource);
    } catch (...) {
        rReader.setFilter(pOldFilter);
        throw;
    }
    rReader.setFilter(pOldFilter);
}

void DWFSection::loadContentPresentations() {
    if (_bContentPresentationsRead) {
        return;
    }
    // Once: a document read again would add its presentations a second time.
    _bContentPresentationsRead = true;
    // Only resources that really are content presentation resources are read, each with no filter;
    // others of these roles are skipped. Because the flag is set before reading, a read that
    // throws is not retried by a later call.
    for (DWFResource* pResource : _resourcesOfRoles("content presentation", "markup content presentation")) {
        if (dynamic_cast<DWFContentPresentationResource*>(pResource) != nullptr) {
            readContentPresentations(static_cast<DWFContentPresentationReader*>(nullptr), pResource);
        }
    }
}

void DWFSection::readContentPresentations(DWFXMLCallback& rCallback, DWFResource* pResource) {
    const std::vector<DWFResource*> oResources =
        pResource != nullptr ? std::vector<DWFResource*>{pResource}
                             : _resourcesOfRoles("content presentation", "markup content presentation");
    for (DWFResource* pEach : oResources) {
        _parseResource(*pEach, rCallback, &DWFSection::_parseContentPresentations,
                       "Parvane::DWFSection::readContentPresentations");
    }
}

void DWFSection::getResourceContentIDs(std::set<std::pair<DWFString, DWFString> >& rPairs) const {
    for (const auto& rEntry : _oResourceContents) {
        // One (current object id, content id) pair per mapping entry; the set drops duplicates.
        rPairs.insert(std::make_pair(rEntry.first->objectID(), rEntry.second));
    }
}

void DWFSection::updateResourceContentMapping(DWFResource* pResource, const DWFString& zOldContentID,
                                              const DWFString& zNewContentID) {
    if (pResource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The resource should not be null.",
                     "Parvane::DWFSection::updateResourceContentMapping");
    }
    // An empty old id removes nothing and an empty new id adds nothing, so one call can remove,
    // add or swap a mapping.
    if (zOldContentID.chars() > 0) {
        pResource->removeContentID(zOldContentID);
        auto oRange = _oResourceContents.equal_range(pResource);
        // Only this resource's entries with the old id are erased; its other content ids stay.
        for (auto it = oRange.first; it != oRange.second;) {
            it = (it->second == zOldContentID) ? _oResourceContents.erase(it) : std::next(it);
        }
    }
    // The mapping is added only when addContentID reports true, keeping the section's map and the
    // resource's own list in step.
    if (zNewContentID.chars() > 0 && pResource->addContentID(zNewContentID)) {
        _oResourceContents.insert(std::make_pair(pResource, zNewContentID));
    }
}

void DWFSection::updateResourceContentMapping(const DWFString& zObjectID, const DWFString& zOldContentID,
                                              const DWFString& zNewContentID) {
    // Throws DWFNullPointerException when no held resource carries that object id.
    DWFResource* pResource = findResourceByObjectID(zObjectID);
    if (pResource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"A resource with the given object ID was not found.",
                     "Parvane::DWFSection::updateResourceContentMapping");
    }
    updateResourceContentMapping(pResource, zOldContentID, zNewContentID);
}

DWFResource* DWFSection::addResource(DWFResource* pResource, bool bOwn, bool bReplace, bool bDeleteReplaced,
                                     const DWFResource* pParent) {
    if (pResource != nullptr) {
        // Each content id the resource already carries is mapped to it, so getContentDefinition
        // can later find its content.
        for (const DWFString& zID : pResource->contentIDs()) {
            _oResourceContents.insert(std::make_pair(pResource, zID));
        }
    }
    return DWFResourceContainer::addResource(pResource, bOwn, bReplace, bDeleteReplaced, pParent);
}

DWFResource* DWFSection::_removeResource(DWFResource* pResource, bool bDelete) {
    // The mapping entries are dropped before the container may delete the resource, so no entry
    // keeps a pointer to it.
    _oResourceContents.erase(pResource);
    return DWFResourceContainer::_removeResource(pResource, bDelete);
}

void DWFSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eManifest) {
        // Set first because the manifest form uses the container's name as the folder of each
        // resource's package path; renaming the section therefore moves its members.
        DWFResourceContainer::setName(_zName);
        rSerializer.startElement(DWFString("Section"), DWFString("dwf:"));
        rSerializer.addAttribute(DWFString("type"), _zType);
        rSerializer.addAttribute(DWFString("name"), _zName);
        rSerializer.addAttribute(DWFString("title"), _zTitle);
        _oSource.serializeXML(rSerializer, nFlags);
        if (_tBehavior.bPublishResourcesToManifest) {
            // A descriptor this section holds but does not write itself (read back with a type
            // that has no factory, say) is stored as an ordinary member: like every other
            // resource it gets a member name in this section's folder, so the table of
            // contents names what the package stores, under whatever name the section has now.
            if (!publishesDescriptor()) {
                std::unique_ptr<ResourceIterator> pHeld(findResourcesByRole(DWFString("descriptor")));
                for (; pHeld && pHeld->valid(); pHeld->next()) {
                    pHeld->get()->setPackageIdentity(_zName, rSerializer.nextUUID(false));
                }
            }
            DWFResourceContainer::getSerializable().serializeXML(rSerializer, nFlags);
        }
        rSerializer.endElement();
    } else if (nFlags & eDescriptor) {
        _serializeDescriptorCommon(rSerializer, nFlags);
    }
}

void DWFSection::_serializeDescriptorCommon(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Nothing at all is written when descriptor publishing is turned off; otherwise properties
    // come first and resources after.
    if (!_tBehavior.bPublishDescriptor) {
        return;
    }
    DWFResourceContainer::setName(_zName);
    // The label, label icon id and initial URI travel as hidden properties. They are added to the
    // section's own property set just before it is written.
    if (_zLabel.chars() > 0) {
        addProperty(DWFString("_Label"), _zLabel, kHidden);
    }
    // A label icon resource takes precedence over a label icon id text. A resource without an
    // object id is given a fresh one here, and it keeps that id afterwards.
    if (_pLabelIconResource != nullptr) {
        if (_pLabelIconResource->objectID().chars() == 0) {
            _pLabelIconResource->setObjectID(rSerializer.nextUUID(true));
        }
        addProperty(DWFString("_LabelIconResourceID"), _pLabelIconResource->objectID(), kHidden);
    } else if (_zLabelIconResourceID.chars() > 0) {
        addProperty(DWFString("_LabelIconResourceID"), _zLabelIconResourceID, kHidden);
    }
    if (_zInitialURI.chars() > 0) {
        addProperty(DWFString("_InitialURI"), _zInitialURI, kHidden);
    }
    DWFPropertyContainer::getSerializable().serializeXML(rSerializer, nFlags);
    DWFResourceContainer::getSerializable().serializeXML(rSerializer, nFlags);
}

DWFString DWFSection::_versionText(double nVersion) {
    char zText[64];
    // %#0.2g gives two significant digits and keeps the decimal point: 1.0 gives "1.0" and 0.55
    // gives "0.55". Larger values switch to exponent form, so 123 gives "1.2e+02".
    std::snprintf(zText, sizeof(zText), "%#0.2g", nVersion);
    return DWFString(zText);
}

DWFProperty* DWFSection::_keepDescriptorProperty(DWFProperty* pProperty, bool bLookAtLabels) {
    if (pProperty == nullptr) {
        return nullptr;
    }
    // Name and value are copied before the property is handed to addProperty. With bLookAtLabels,
    // only the three reserved names, compared exactly, also fill the label fields.
    const DWFString zName(pProperty->name());
    const DWFString zValue(pProperty->value());
    addProperty(pProperty, true);
    if (bLookAtLabels) {
        if (zName == DWFString("_Label")) {
            _zLabel = zValue;
        } else if (zName == DWFString("_LabelIconResourceID")) {
            _zLabelIconResourceID = zValue;
        } else if (zName == DWFString("_InitialURI")) {
            _zInitialURI = zValue;
        }
    }
    return pProperty;
}

DWFResource* DWFSection::_keepDescriptorResource(DWFResource* pResource) {
    if (pResource == nullptr) {
        return nullptr;
    }
    if (_pReadingDescriptor != nullptr && pResource != _pReadingDescriptor &&
        findResourceByHREF(pResource->href()) == _pReadingDescriptor) {
        // A descriptor that lists its own member: the descriptor being read stays.
        delete pResource;
        return nullptr;
    }
    // A resource read from a descriptor is owned, and it replaces any held resource with the same
    // href, deleting that resource when it is owned.
    addResource(pResource, true, true, true, nullptr);
    return pResource;
}

template <class T>
T* DWFSection::_replacingHeld(T* pResource) {
    // A resource with no href replaces nothing.
    if (pResource == nullptr || pResource->href().empty()) {
        return pResource;
    }
    DWFResource* pHeld = findResourceByHREF(pResource->href());
    // A held resource under the same href is removed and deleted so the new one takes its place.
    // The descriptor being read is never removed, so the parse keeps reading a live resource.
    if (pHeld != nullptr && pHeld != pResource && pHeld != _pReadingDescriptor) {
        removeResource(pHeld, true);
    }
    return pResource;
}

DWFResource* DWFSection::buildResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    // Each builder lets the base builder make the resource, then clears any held resource with the
    // same href.
    return _replacingHeld(DWFXMLElementBuilder::buildResource(ppAttributeList, pPackageReader));
}

DWFFontResource* DWFSection::buildFontResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    return _replacingHeld(DWFXMLElementBuilder::buildFontResource(ppAttributeList, pPackageReader));
}

DWFImageResource* DWFSection::buildImageResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    return _replacingHeld(DWFXMLElementBuilder::buildImageResource(ppAttributeList, pPackageReader));
}

DWFGraphicResource* DWFSection::buildGraphicResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    return _replacingHeld(DWFXMLElementBuilder::buildGraphicResource(ppAttributeList, pPackageReader));
}

DWFInterface* DWFSection::_newInterface(const char* zName, const char* zObjectID) {
    // Each interface points at the viewers path under the web host address. A failed allocation
    // throws rather than returning null.
    DWFString zHRef(DWFWebHost::kAddress);
    zHRef.append("/viewers");
    DWFInterface* pInterface = new (std::nothrow) DWFInterface(DWFString(zName), zHRef, DWFString(zObjectID));
    if (pInterface == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate interface", "Parvane::DWFSection::buildInterface");
    }
    return pInterface;
}

DWFSection* DWFSection::Factory::_allocated(DWFSection* pSection, const char* zFunction) {
    // Turns a null from a nothrow new into a DWFMemoryException reported under zFunction.
    if (pSection == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new section", zFunction);
    }
    return pSection;
}

DWFSection* DWFSection::Factory::build(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                       DWFPackageReader* pPackageReader) {
    return _allocated(new (std::nothrow) DWFSection(zType, zName, zTitle, pPackageReader),
                      "Parvane::DWFSection::Factory::build");
}

DWFSection* DWFSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                       DWFPackageReader* pPackageReader) {
    // Uses the factory's own type for the new section.
    return build(_zType, zName, zTitle, pPackageReader);
}

}  // namespace Parvane
