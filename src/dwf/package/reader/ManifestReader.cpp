/*
 * Turns the parse events of a package manifest into objects and hands them to the provide
 * operations. notifyStartElement and notifyEndElement track the element depth and pass each event
 * on to _startElement or _endElement. Those use the depth to tell apart the root, the lists under
 * it, the items of a list and a section's children. The element builder makes each item when its
 * start tag arrives, and one of the unique_ptr fields holds it while its children are read. When
 * its end tag arrives, the item is released to the filter and then to this reader's own provide
 * operation; an exception on either side resets the reader before it passes on.
 */
#include "dwf/package/reader/ManifestReader.h"

#include <cstring>

#include "dwf/package/Content.h"
#include "dwf/package/Dependency.h"
#include "dwf/package/Interface.h"
#include "dwf/package/ManifestPresentations.h"
#include "dwf/package/Property.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "dwf/package/SectionBuilder.h"
#include "dwf/package/Source.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Names are matched without one leading "dwf:".
const char* stripDWF(const char* zName) { return std::strncmp(zName, "dwf:", 4) == 0 ? zName + 4 : zName; }

bool is(const char* zName, const char* zExpected) { return std::strcmp(zName, zExpected) == 0; }

// Passes a value through the filter (when there is one), then to the reader's own operation.
template <class T>
T through(DWFManifestReader* pFilter, DWFManifestReader* pSelf, T (DWFManifestReader::*fProvide)(T), T value) {
    // The filter's return value replaces the input, so a filter can swap or drop what the reader's
    // own operation then receives; through returns the reader's own result.
    if (pFilter != nullptr) {
        value = (pFilter->*fProvide)(value);
    }
    return (pSelf->*fProvide)(value);
}

}  // namespace

DWFManifestReader::DWFManifestReader(DWFPackageReader* pPackageReader, unsigned char nProviderFlags)
    : _pPackageReader(pPackageReader), _pElementBuilder(&_oElementBuilder), _nInitialFlags(nProviderFlags),
      _nProviderFlags(nProviderFlags), _nMode(0), _pFilter(nullptr) {}

DWFManifestReader::~DWFManifestReader() { resetReader(); }

// Deletes every item still held, so nothing read but not handed over outlives a reset.
void DWFManifestReader::_releaseCurrent() noexcept {
    _pDependency.reset();
    _pInterface.reset();
    _pProperty.reset();
    _pSection.reset();
    _pContent.reset();
    _pPresentations.reset();
}

void DWFManifestReader::resetReader() noexcept {
    _releaseCurrent();
    _nMode = 0;
    // The flags are restored because a root other than Manifest clears them for the rest of that
    // document.
    _nProviderFlags = _nInitialFlags;
    _nElementDepth = 0;
}

void DWFManifestReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    try {
        if (_nElementDepth == 0) {
            // A new document: whatever an earlier one left behind goes first.
            resetReader();
        }
        _startElement(stripDWF(zName), ppAttributeList);
    } catch (...) {
        resetReader();
        throw;
    }
    ++_nElementDepth;
}

void DWFManifestReader::notifyEndElement(const char*) {
    // A depth of 0 means nothing is open, for example after a reset during a document, so stray
    // end tags are dropped.
    if (_nElementDepth == 0) {
        return;
    }
    // The depth is decremented before _endElement, so it sees the depth the element had at its
    // start: 0 for the root, 1 for a list, 2 for an item.
    --_nElementDepth;
    try {
        _endElement();
    } catch (...) {
        resetReader();
        throw;
    }
}

void DWFManifestReader::_startElement(const char* zLocal, const char** ppAttributeList) {
    const unsigned int nDepth = _nElementDepth;
    if (nDepth == 0) {
        if (!is(zLocal, "Manifest")) {
            // A different root turns every provider off, so nothing of this document is read.
            _nProviderFlags = 0;
            return;
        }
        if ((_nProviderFlags & (eProvideVersion | eProvideObjectID)) == 0 || ppAttributeList == nullptr) {
            return;
        }
        bool bVersion = false, bObjectID = false;
        // Attributes come as name, value pairs, and the loop ends at the first null name or value;
        // only the first version and the first objectId are used.
        for (const char** pp = ppAttributeList; pp[0] != nullptr && pp[1] != nullptr; pp += 2) {
            const char* zAttribute = stripDWF(pp[0]);
            if (!bVersion && (_nProviderFlags & eProvideVersion) != 0 && is(zAttribute, "version")) {
                bVersion = true;
                through(_pFilter, this, &DWFManifestReader::provideVersion, DWFString::StringToDouble(pp[1]));
            } else if (!bObjectID && (_nProviderFlags & eProvideObjectID) != 0 && is(zAttribute, "objectId")) {
                bObjectID = true;
                const char* zValue = pp[1];
                if (_pFilter != nullptr) {
                    // A filter that returns null keeps the object ID from this reader's own
                    // operation.
                    zValue = _pFilter->provideObjectID(zValue);
                }
                if (zValue != nullptr) {
                    provideObjectID(zValue);
                }
            }
        }
        return;
    }
    if (nDepth == 1) {
        static const struct {
            unsigned char nFlag;
            const char* zName;
        } kLists[] = {{eProvideProperties, "Properties"},     {eProvideInterfaces, "Interfaces"},
                      {eProvideSections, "Sections"},         {eProvideDependencies, "Dependencies"},
                      {eProvideContents, "Contents"},         {eProvidePresentations, "Presentations"}};
        // The mode is the flag of the list being read, or 0 for an unknown or disabled list, whose
        // items are then skipped; with eProvideAll a Sections element sets mode 0x20, while with
        // flags lacking eProvideSections it sets 0.
        _nMode = 0;
        for (const auto& rList : kLists) {
            if (is(zLocal, rList.zName)) {
                if ((_nProviderFlags & rList.nFlag) != 0) {
                    _nMode = rList.nFlag;
                }
                break;
            }
        }
        if (_nMode == eProvidePresentations) {
            // Presentations are built from the list element itself and are handed over only when
            // the list closes.
            DWFPackageContentPresentations* pPresentations =
                _pElementBuilder->buildPackageContentPresentations(ppAttributeList, _pPackageReader);
            _pPresentations.reset(pPresentations);
        }
        return;
    }
    if (nDepth == 2) {
        // One list item at a time: one left over (it cannot be, the parser pairs its tags)
        // would be replaced, never leaked.
        _pDependency.reset();
        _pInterface.reset();
        _pProperty.reset();
        _pSection.reset();
        _pContent.reset();
        // An item whose name does not match its list's item name builds nothing, and its end tag
        // then hands nothing over.
        switch (_nMode) {
            case eProvideProperties:
                if (is(zLocal, "Property")) _pProperty.reset(_pElementBuilder->buildProperty(ppAttributeList));
                break;
            case eProvideInterfaces:
                if (is(zLocal, "Interface")) _pInterface.reset(_pElementBuilder->buildInterface(ppAttributeList));
                break;
            case eProvideDependencies:
                if (is(zLocal, "Dependency")) _pDependency.reset(_pElementBuilder->buildDependency(ppAttributeList));
                break;
            case eProvideContents:
                if (is(zLocal, "Content")) {
                    _pContent.reset(_pElementBuilder->buildContent(ppAttributeList, _pPackageReader));
                }
                break;
            case eProvideSections:
                if (is(zLocal, "Section")) {
                    DWFSectionBuilder* pBuilder =
                        _pPackageReader != nullptr ? _pPackageReader->getSectionBuilder() : nullptr;
                    if (pBuilder == nullptr) {
                        OSTREL_THROW(DWFNullPointerException, u"No section builder to build the section",
                                     "Parvane::DWFManifestReader::notifyStartElement");
                    }
                    _pSection.reset(pBuilder->buildSection(ppAttributeList, _pPackageReader));
                }
                break;
            default:
                break;
        }
        return;
    }
    // Deeper elements matter only inside a section that was built.
    if (_nMode != eProvideSections || !_pSection) {
        return;
    }
    if (nDepth == 3 && is(zLocal, "Source")) {
        std::unique_ptr<DWFSource> pSource(_pElementBuilder->buildSource(ppAttributeList));
        // setSource takes the source by reference; the built one is deleted when pSource leaves
        // scope.
        _pSection->setSource(*pSource);
    } else if (nDepth == 4 && is(zLocal, "Resource")) {
        std::unique_ptr<DWFResource> pResource(_pElementBuilder->buildResource(ppAttributeList, _pPackageReader));
        // pResource is released only after addResource returns, so if addResource throws, the
        // resource is still deleted here.
        _pSection->addResource(pResource.get(), true, true, true, nullptr);
        pResource.release();
    }
}

void DWFManifestReader::_endElement() {
    const unsigned int nDepth = _nElementDepth;
    if (nDepth == 0) {
        // The root has closed: the document is over, and the reader goes back to its start state.
        resetReader();
        return;
    }
    if (nDepth == 1) {
        const unsigned char nMode = _nMode;
        _nMode = 0;
        if (nMode == eProvidePresentations && _pPresentations) {
            // Off the reader before the hook: from the call on, the object is the receiver's.
            through(_pFilter, this, &DWFManifestReader::providePresentations, _pPresentations.release());
        }
        return;
    }
    if (nDepth != 2) {
        return;
    }
    // Each item is taken off the reader with release before the call, so a throwing filter or hook
    // never leaves it held here too; what becomes of it is up to the receiver.
    switch (_nMode) {
        case eProvideDependencies:
            if (_pDependency) through(_pFilter, this, &DWFManifestReader::provideDependency, _pDependency.release());
            break;
        case eProvideInterfaces:
            if (_pInterface) through(_pFilter, this, &DWFManifestReader::provideInterface, _pInterface.release());
            break;
        case eProvideProperties:
            if (_pProperty) through(_pFilter, this, &DWFManifestReader::provideProperty, _pProperty.release());
            break;
        case eProvideSections:
            if (_pSection) through(_pFilter, this, &DWFManifestReader::provideSection, _pSection.release());
            break;
        case eProvideContents:
            if (_pContent) through(_pFilter, this, &DWFManifestReader::provideContent, _pContent.release());
            break;
        default:
            break;
    }
}

}  // namespace Parvane
