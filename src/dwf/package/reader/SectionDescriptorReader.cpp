/*
 * Reads section descriptor XML as a stream of start and end element calls and turns its parts into
 * package objects: section name, version, plot order, object ID and color from the root's
 * attributes, plus paper, units, properties, resources and a bookmark tree. The common reader
 * tracks the element depth, a mode set by the root's child, the resource being built and a stack
 * of open bookmarks. Each kind of section supplies a static tKind table (root name, namespace
 * prefixes, a flag per item, root-attribute mask, feature switches) and forwards its
 * notifyStartElement and notifyEndElement calls here with its own flag word. Finished objects
 * leave through virtual _deliver hooks; a kind's override passes them through its optional filter
 * and then to its own provide method, while the base hooks delete them. Start and end calls must
 * pair up, because the depth counter alone decides where each element belongs.
 */
#include "dwf/package/reader/SectionDescriptorReader.h"

#include <cstdlib>
#include <cstring>

#include "dwf/package/Bookmark.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Property.h"
#include "dwf/package/Resource.h"
#include "dwf/package/ResourceRelationship.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/Units.h"
#include "dwf/presentation/ContentPresentationResource.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Exact, case-sensitive equality of two C strings.
bool is(const char* zName, const char* zExpected) { return std::strcmp(zName, zExpected) == 0; }

// The name without the first of the kind's prefixes it starts with.
const char* localName(const char* const* azPrefixes, const char* zName) {
    // The prefix list ends at a null entry, and the first prefix that matches wins: with {"dwf:",
    // "eCommon:", "ePlot:"}, "ePlot:Page" gives "Page".
    for (const char* const* pz = azPrefixes; *pz != nullptr; ++pz) {
        const std::size_t n = std::strlen(*pz);
        if (std::strncmp(zName, *pz, n) == 0) {
            return zName + n;
        }
    }
    // A name with none of the prefixes, or with an unknown one, is compared as it stands.
    return zName;
}

// "r g b": three decimal integers, each cut to 8 bits, packed 0x00RRGGBB. Missing or
// malformed numbers count as 0; out-of-range ones are clamped by strtol before the cut.
unsigned int parseColor(const char* zText) {
    unsigned int nColor = 0;
    const char* zAt = zText;
    for (int i = 0; i < 3; ++i) {
        char* zEnd = nullptr;
        const long nValue = std::strtol(zAt, &zEnd, 10);
        // Only the low byte is kept, so "300" gives 0x2C and "-1" gives 0xFF; "255 128 0" packs to
        // 0x00FF8000.
        const unsigned int nByte = (zEnd == zAt) ? 0u : static_cast<unsigned int>(nValue) & 0xFFu;
        nColor = (nColor << 8) | nByte;
        // A failed read does not advance the cursor, so every later read fails at the same spot:
        // "12 x 5" gives 0x000C0000 and the 5 is never read.
        if (zEnd != zAt) {
            zAt = zEnd;
        }
    }
    return nColor;
}

// Passes a value through the filter (when there is one), then to the reader's own operation.
template <class R, class T>
T through(R* pFilter, R* pSelf, T (R::*fProvide)(T), T value) {
    // The filter sees the value first, and whatever it returns, null included, is what the
    // reader's own operation receives; the result of the reader's own call is returned.
    if (pFilter != nullptr) {
        value = (pFilter->*fProvide)(value);
    }
    return (pSelf->*fProvide)(value);
}

// A text through the filter; a filter that returns no text ends it there.
template <class R>
void textThrough(R* pFilter, R* pSelf, const char* (R::*fProvide)(const char*), const char* zValue) {
    if (pFilter != nullptr) {
        zValue = (pFilter->*fProvide)(zValue);
    }
    // Unlike through, a null text from the filter stops delivery, so the reader's own operation
    // never receives null from here.
    if (zValue != nullptr) {
        (pSelf->*fProvide)(zValue);
    }
}

// A resource built as the base class, handed on as the class its element names.
template <class R, class T>
void resourceThrough(R* pFilter, R* pSelf, T* (R::*fProvide)(T*), DWFResource* pResource) {
    // When the built object is not of the class the element named, it is deleted here and nothing
    // is delivered.
    T* pTyped = dynamic_cast<T*>(pResource);
    if (pTyped == nullptr) {
        delete pResource;
        return;
    }
    through(pFilter, pSelf, fProvide, pTyped);
}

// Marks a tKind flag slot for an item the kind never offers; such an item stays disabled whatever
// flags the caller passes.
const unsigned int kNoFlag = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The common reader

DWFSectionDescriptorReader::DWFSectionDescriptorReader(DWFPackageReader* pPackageReader, unsigned char nProviderFlags)
    : _pElementBuilder(&_oElementBuilder), _pPackageReader(pPackageReader), _nBaseProviderFlags(nProviderFlags),
      _pBaseFilter(nullptr), _eMode(eModeNone), _eCurrentResourceItem(kResource), _pCurrentCoordinateSystem(nullptr) {}

// Frees any resource or bookmark tree left half-built by a document that never finished.
DWFSectionDescriptorReader::~DWFSectionDescriptorReader() { resetReader(); }

void DWFSectionDescriptorReader::resetReader() noexcept {
    // The resource under construction is owned by the reader until _endElement hands it on;
    // resetting deletes it.
    _pCurrentResource.reset();
    // This pointer does not own its target; the coordinate system belongs to the graphic resource
    // it was added to.
    _pCurrentCoordinateSystem = nullptr;
    if (!_oBookmarks.empty()) {
        // The children went to their parents; only the root is still the reader's.
        delete _oBookmarks.front();
        _oBookmarks.clear();
    }
    _eMode = eModeNone;
    // Depth goes back to 0, so the next start element is handled as a new document root.
    _nElementDepth = 0;
    _restoreKindFlags();
}

// The attribute list holds alternating name and value entries and ends at a null name or value;
// the first exact match wins, and no prefix is stripped. An empty DWFString comes back for null
// arguments or a missing name.
DWFString DWFSectionDescriptorReader::findAttributeValue(const char** ppAttributeList, const char* zName) {
    if (ppAttributeList == nullptr || zName == nullptr) {
        return DWFString();
    }
    for (const char** pp = ppAttributeList; pp[0] != nullptr && pp[1] != nullptr; pp += 2) {
        if (is(pp[0], zName)) {
            return DWFString(pp[1]);
        }
    }
    return DWFString();
}

void DWFSectionDescriptorReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    // Only the root element's name and attributes are reported here; deeper elements are
    // dispatched by _startElement.
    if (_nElementDepth != 0) {
        return;
    }
    // A filter, when set, sees the name first, and its true or false answer decides whether the
    // reader's own provideElementName is called.
    if ((_nBaseProviderFlags & eProvideElementName) != 0 &&
        (_pBaseFilter == nullptr || _pBaseFilter->provideElementName(zName))) {
        provideElementName(zName);
    }
    if ((_nBaseProviderFlags & eProvideAttributes) != 0) {
        // Virtual: each kind reads the root attributes with its own tKind table and flag word.
        _provideAttributes(ppAttributeList);
    }
}

// Default hooks delete what they receive, so an object built for a kind that does not take it is
// not left unowned.
void DWFSectionDescriptorReader::_deliverPaper(DWFPaper* pPaper) { delete pPaper; }
void DWFSectionDescriptorReader::_deliverUnits(DWFUnits* pUnits) { delete pUnits; }
void DWFSectionDescriptorReader::_deliverProperty(DWFProperty* pProperty) { delete pProperty; }
void DWFSectionDescriptorReader::_deliverResource(teItem, DWFResource* pResource) { delete pResource; }
void DWFSectionDescriptorReader::_deliverBookmark(DWFBookmark* pBookmark) { delete pBookmark; }

// The flag word is the kind's own and may be zeroed by _startElement for a document with the wrong
// root; the third argument is not used here.
void DWFSectionDescriptorReader::_startKindElement(const tKind& rKind, unsigned int& rFlags, unsigned int,
                                                   const char* zName, const char** ppAttributeList) {
    try {
        if (_nElementDepth == 0) {
            // A new document: whatever an earlier one left behind goes first.
            resetReader();
            // Qualified so the base version runs; each kind's own notifyStartElement calls back
            // into this method and would otherwise recurse without end.
            DWFSectionDescriptorReader::notifyStartElement(zName, ppAttributeList);
        }
        // Dispatch uses the name stripped of the kind's namespace prefix, so "dwf:Resources" and
        // "Resources" are treated alike.
        _startElement(rKind, rFlags, localName(rKind.azPrefixes, zName), ppAttributeList);
    } catch (...) {
        // Any throw leaves no half-built state behind, and the next element starts a new document.
        resetReader();
        throw;
    }
    // Incremented only after dispatch, so _startElement sees the depth of the element itself: 0
    // for the root, 1 for its children.
    ++_nElementDepth;
}

void DWFSectionDescriptorReader::_endKindElement(const tKind& rKind, unsigned int& rFlags, unsigned int nInitialFlags,
                                                 const char*) {
    // An end element with no open element is ignored instead of making the counter wrap around.
    if (_nElementDepth == 0) {
        return;
    }
    // Decremented before dispatch, so _endElement sees the same depth the matching start element
    // saw.
    --_nElementDepth;
    try {
        _endElement(rKind, rFlags, nInitialFlags);
    } catch (...) {
        resetReader();
        throw;
    }
}

void DWFSectionDescriptorReader::_readRootAttributes(const tKind& rKind, unsigned int nFlags,
                                                     const char** ppAttributeList) {
    // Skipped when the caller's flags share no bit with the kind's root-attribute mask.
    if ((nFlags & rKind.nRootAttributeFlags) == 0 || ppAttributeList == nullptr) {
        return;
    }
    static const struct {
        teItem eItem;
        const char* zName;
        bool bNumber;
    } kAttributes[] = {{kVersion, "version", true},
                       {kName, "name", false},
                       {kPlotOrder, "plotOrder", true},
                       {kObjectID, "objectId", false},
                       {kColor, "color", false}};
    // Each item is delivered at most once per root; with both "dwf:name" and "name" present, only
    // the first one read counts.
    bool abSeen[kItemCount] = {};
    for (const char** pp = ppAttributeList; pp[0] != nullptr && pp[1] != nullptr; pp += 2) {
        // Attribute names lose their namespace prefix just as element names do.
        const char* zAttribute = localName(rKind.azPrefixes, pp[0]);
        for (const auto& rAttribute : kAttributes) {
            const unsigned int nFlag = rKind.anFlags[rAttribute.eItem];
            // An attribute counts only when the kind offers the item, the caller enabled it and it
            // has not been seen yet.
            if (nFlag == kNoFlag || (nFlags & nFlag) == 0 || abSeen[rAttribute.eItem] ||
                !is(zAttribute, rAttribute.zName)) {
                continue;
            }
            abSeen[rAttribute.eItem] = true;
            if (rAttribute.eItem == kColor) {
                // Color is the only item parsed as "r g b"; the others are either numbers read as
                // doubles or text handed on unchanged.
                _deliverColor(parseColor(pp[1]));
            } else if (rAttribute.bNumber) {
                _deliverNumber(rAttribute.eItem, DWFString::StringToDouble(pp[1]));
            } else {
                _deliverText(rAttribute.eItem, pp[1]);
            }
            break;
        }
    }
}

void DWFSectionDescriptorReader::_startElement(const tKind& rKind, unsigned int& rFlags, const char* zLocal,
                                               const char** ppAttributeList) {
    const unsigned int nDepth = _nElementDepth;
    const unsigned int* anFlags = rKind.anFlags;
    // An item is enabled only when the kind has a flag for it and that flag is set in the current
    // flag word, so a zeroed word disables everything.
    auto enabled = [&](teItem eItem) { return anFlags[eItem] != kNoFlag && (rFlags & anFlags[eItem]) != 0; };

    if (nDepth == 0) {
        // A root with another name zeroes the flag word for the rest of the document; _endElement
        // restores it from the initial flags when the root closes.
        if (!is(zLocal, rKind.zRoot)) {
            rFlags = 0;
        }
        return;
    }
    // Each child of the root picks the mode for everything nested inside it; Paper and Units are
    // built and delivered at once from their attributes, and their children are ignored because
    // the mode stays eModeNone.
    if (nDepth == 1) {
        _eMode = eModeNone;
        if (is(zLocal, "Properties") && enabled(kProperties)) {
            _eMode = eModeProperties;
        } else if (is(zLocal, "Resources") && enabled(kResources)) {
            _eMode = eModeResources;
        } else if (is(zLocal, "Paper") && enabled(kPaper)) {
            _deliverPaper(_pElementBuilder->buildPaper(ppAttributeList));
        } else if (is(zLocal, "Units") && enabled(kUnits)) {
            _deliverUnits(_pElementBuilder->buildUnits(ppAttributeList));
        } else if (is(zLocal, "Bookmark") && enabled(kBookmark)) {
            _eMode = eModeBookmarks;
            _startBookmark(ppAttributeList);
        }
        return;
    }
    // Bookmarks nest to any depth, so this check comes before the depth-specific cases below;
    // other elements inside the tree are skipped.
    if (_eMode == eModeBookmarks) {
        if (is(zLocal, "Bookmark")) {
            _startBookmark(ppAttributeList);
        }
        return;
    }
    // Depth 2 holds the entries of the Properties or Resources container.
    if (nDepth == 2) {
        if (_eMode == eModeProperties && is(zLocal, "Property")) {
            _deliverProperty(_pElementBuilder->buildProperty(ppAttributeList));
        } else if (_eMode == eModeResources) {
            _startResource(rKind, rFlags, zLocal, ppAttributeList);
        }
        return;
    }
    if (_eMode == eModeResources && _pCurrentResource) {
        // A resource's own entries sit at depth 4 below a wrapper at depth 3, and a coordinate
        // system's properties at depth 6 below a wrapper at depth 5; wrapper names are not
        // checked.
        if (nDepth == 4) {
            _startInsideResource(rKind, zLocal, ppAttributeList);
        } else if (nDepth == 6 && _pCurrentCoordinateSystem != nullptr && is(zLocal, "Property")) {
            // Held by unique_ptr until addProperty returns, so a throw from it does not leave the
            // property without an owner.
            std::unique_ptr<DWFProperty> pProperty(_pElementBuilder->buildProperty(ppAttributeList));
            _pCurrentCoordinateSystem->addProperty(pProperty.get(), true);
            pProperty.release();
        }
    }
}

// _oBookmarks holds the open path of the tree, with entry i being the open bookmark at level i;
// only entry 0 owns anything, because every other entry was handed to its parent by addChild.
void DWFSectionDescriptorReader::_startBookmark(const char** ppAttributeList) {
    const std::size_t nLevel = _nElementDepth - 1;  // the root bookmark stands at depth 1, level 0
    if (nLevel == 0) {
        std::unique_ptr<DWFBookmark> pRoot(_pElementBuilder->buildBookmark(ppAttributeList));
        // Only a second root bookmark in the same document finds the stack non-empty, since
        // _endElement hands the root on and clears the stack when it closes.
        if (!_oBookmarks.empty()) {
            delete _oBookmarks.front();
            _oBookmarks.clear();
        }
        _oBookmarks.push_back(pRoot.get());
        pRoot.release();
        return;
    }
    // Only under an open bookmark of the level above; anything else is skipped with its
    // content (its bookmarks find no parent either).
    if (_oBookmarks.size() < nLevel) {
        return;
    }
    std::unique_ptr<DWFBookmark> pBookmark(_pElementBuilder->buildBookmark(ppAttributeList));
    DWFBookmark* pParent = _oBookmarks[nLevel - 1];
    // Drops entries deeper than the parent, so the new bookmark takes the slot for its level.
    _oBookmarks.resize(nLevel);
    pParent->addChild(pBookmark.get());
    _oBookmarks.push_back(pBookmark.release());
}

// Only one resource is open at a time; an element that builds nothing leaves _pCurrentResource
// empty, so its children are skipped.
void DWFSectionDescriptorReader::_startResource(const tKind& rKind, unsigned int nFlags, const char* zLocal,
                                                const char** ppAttributeList) {
    const unsigned int* anFlags = rKind.anFlags;
    auto enabled = [&](teItem eItem) { return anFlags[eItem] != kNoFlag && (nFlags & anFlags[eItem]) != 0; };
    std::unique_ptr<DWFResource> pResource;
    teItem eItem = kResource;
    // Both element names are built as a plain resource and delivered under kResource.
    if ((is(zLocal, "Resource") || is(zLocal, "ContentResource")) && enabled(kResource)) {
        pResource.reset(_pElementBuilder->buildResource(ppAttributeList, _pPackageReader));
        // For kinds with the section-content switch, a resource whose role is "content definition"
        // is built again from the same attributes as a section content resource, and the first
        // object is freed.
        if (rKind.bSectionContent && pResource && pResource->role() == DWFString("content definition")) {
            pResource.reset();
            pResource.reset(_pElementBuilder->buildSectionContentResource(ppAttributeList, _pPackageReader));
        }
    } else if (is(zLocal, "FontResource") && enabled(kFontResource)) {
        eItem = kFontResource;
        pResource.reset(_pElementBuilder->buildFontResource(ppAttributeList, _pPackageReader));
    } else if (is(zLocal, "GraphicResource") && enabled(kGraphicResource)) {
        eItem = kGraphicResource;
        pResource.reset(_pElementBuilder->buildGraphicResource(ppAttributeList, _pPackageReader));
    } else if (is(zLocal, "ImageResource") && enabled(kImageResource)) {
        eItem = kImageResource;
        pResource.reset(_pElementBuilder->buildImageResource(ppAttributeList, _pPackageReader));
    } else if (is(zLocal, "ContentPresentationResource") && enabled(kContentPresentationResource)) {
        eItem = kContentPresentationResource;
        pResource.reset(_pElementBuilder->buildContentPresentationResource(ppAttributeList, _pPackageReader));
    }
    // A null result from the builder leaves the current state unchanged.
    if (pResource) {
        _pCurrentResource = std::move(pResource);
        _eCurrentResourceItem = eItem;
        _pCurrentCoordinateSystem = nullptr;
    }
}

void DWFSectionDescriptorReader::_startInsideResource(const tKind& rKind, const char* zLocal,
                                                      const char** ppAttributeList) {
    // Cleared at every depth-4 entry, so depth-6 properties attach only under a CoordinateSystem
    // that is still open.
    _pCurrentCoordinateSystem = nullptr;
    if (is(zLocal, "Property")) {
        std::unique_ptr<DWFProperty> pProperty(_pElementBuilder->buildProperty(ppAttributeList));
        _pCurrentResource->addProperty(pProperty.get(), true);
        pProperty.release();
    } else if (is(zLocal, "Relationship") && rKind.bRelationships) {
        std::unique_ptr<DWFResourceRelationship> pRelationship(
            _pElementBuilder->buildResourceRelationship(ppAttributeList, _pPackageReader));
        _pCurrentResource->addRelationship(pRelationship.get());
        pRelationship.release();
    } else if (is(zLocal, "CoordinateSystem") && rKind.bCoordinateSystems) {
        // Coordinate systems are kept only on graphic resources; under any other resource the
        // element and its properties are skipped.
        DWFGraphicResource* pGraphic = dynamic_cast<DWFGraphicResource*>(_pCurrentResource.get());
        if (pGraphic != nullptr) {
            std::unique_ptr<DWFCoordinateSystem> pSystem(_pElementBuilder->buildCoordinateSystem(ppAttributeList));
            pGraphic->addCoordinateSystem(pSystem.get());
            // The graphic resource keeps the system; the reader holds just a non-owning pointer to
            // add the depth-6 properties.
            _pCurrentCoordinateSystem = pSystem.release();
        }
    }
}

// The depth here is that of the element being closed, just as its start saw it.
void DWFSectionDescriptorReader::_endElement(const tKind&, unsigned int& rFlags, unsigned int nInitialFlags) {
    const unsigned int nDepth = _nElementDepth;
    if (nDepth == 0) {
        // The document is over: the next one starts afresh.
        rFlags = nInitialFlags;
        _eMode = eModeNone;
        return;
    }
    if (nDepth == 1) {
        _eMode = eModeNone;
        if (!_oBookmarks.empty()) {
            // Off the stack before the hook: from the call on, the tree is the receiver's.
            DWFBookmark* pRoot = _oBookmarks.front();
            _oBookmarks.clear();
            // Delivered at the end of the root bookmark element, so receivers always get a
            // complete tree.
            _deliverBookmark(pRoot);
        }
        return;
    }
    if (_eMode == eModeBookmarks) {
        // Closing a bookmark at depth d trims the stack to d-1 entries and closes that bookmark's
        // level; an element skipped at a deeper level finds the stack already shorter and changes
        // nothing.
        if (_oBookmarks.size() > nDepth - 1) {
            _oBookmarks.resize(nDepth - 1);
        }
        return;
    }
    // Delivery happens when the resource element closes, after all its properties, relationships
    // and coordinate systems have been added.
    if (nDepth == 2 && _eMode == eModeResources && _pCurrentResource) {
        _pCurrentCoordinateSystem = nullptr;
        // Released before the hook so that, from the call on, the resource belongs to the
        // receiver, and a throw from the hook cannot make the reader delete it a second time.
        DWFResource* pResource = _pCurrentResource.release();
        _deliverResource(_eCurrentResourceItem, pResource);
    }
}

// ---------------------------------------------------------------------------------------------
// The kinds

// What each kind reads, under which of its flags.

const DWFSectionDescriptorReader::tKind DWFDataSectionDescriptorReader::_kKind = {
    "Section",
    {"dwf:", "eCommon:", "Data:", nullptr, nullptr},
    {eProvideName, eProvideVersion, eProvidePlotOrder, eProvideObjectID, 0, eProvideProperties, eProvideResources, 0,
     0, 0, eProvideResource, eProvideFontResource, 0, eProvideImageResource, eProvideContentPresentationResource},
    0x0F,
    true,
    true,
    false};

// The prefix lists end at a null entry. In the flag lists a 0 entry (kNoFlag) marks an item the
// kind never offers, whatever flags the caller passes.
const DWFSectionDescriptorReader::tKind DWFEPlotSectionDescriptorReader::_kKind = {
    "Page",
    {"dwf:", "eCommon:", "ePlot:", nullptr, nullptr},
    {eProvideName, eProvideVersion, eProvidePlotOrder, eProvideObjectID, eProvideColor, eProvideProperties,
     eProvideResources, eProvidePaper, 0, 0, eProvideResource, eProvideFontResource, eProvideGraphicResource,
     eProvideImageResource, eProvideContentPresentationResource},
    0x1F,
    true,
    true,
    true};

const DWFSectionDescriptorReader::tKind DWFEModelSectionDescriptorReader::_kKind = {
    "Space",
    {"dwf:", "eCommon:", "eModel:", nullptr, nullptr},
    {eProvideName, eProvideVersion, eProvidePlotOrder, 0, 0, eProvideProperties, eProvideResources, 0, eProvideUnits,
     0, eProvideResource, eProvideFontResource, eProvideGraphicResource, eProvideImageResource,
     eProvideContentPresentationResource},
    0x0F,
    true,
    true,
    true};

// The Global kind accepts both the ePlot: and eModel: prefixes.
const DWFSectionDescriptorReader::tKind DWFGlobalSectionDescriptorReader::_kKind = {
    "Global",
    {"dwf:", "eCommon:", "ePlot:", "eModel:", nullptr},
    {eProvideName, eProvideVersion, 0, 0, 0, eProvideProperties, eProvideResources, 0, 0, eProvideBookmark,
     eProvideResource, eProvideFontResource, eProvideGraphicResource, eProvideImageResource, 0},
    0x0F,
    false,
    false,
    false};

// Data

DWFDataSectionDescriptorReader::DWFDataSectionDescriptorReader(DWFPackageReader* pPackageReader,
                                                               unsigned int nProviderFlags)
    : DWFSectionDescriptorReader(pPackageReader), _nInitialFlags(nProviderFlags), _nProviderFlags(nProviderFlags),
      _pFilter(nullptr) {}

// The flag word passed here is the one _startElement may zero; _nInitialFlags keeps the
// constructor's value so _endElement can restore it after each document.
void DWFDataSectionDescriptorReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    _startKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName, ppAttributeList);
}

void DWFDataSectionDescriptorReader::notifyEndElement(const char* zName) {
    _endKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName);
}

// Called from the base notifyStartElement only for the root element, when eProvideAttributes is
// set in the base flags.
void DWFDataSectionDescriptorReader::_provideAttributes(const char** ppAttributeList) {
    _readRootAttributes(_kKind, _nProviderFlags, ppAttributeList);
}

// Other items have no receiver in this kind and are dropped.
void DWFDataSectionDescriptorReader::_deliverText(teItem eItem, const char* zValue) {
    if (eItem == kName) {
        textThrough(_pFilter, this, &DWFDataSectionDescriptorReader::provideName, zValue);
    } else if (eItem == kObjectID) {
        textThrough(_pFilter, this, &DWFDataSectionDescriptorReader::provideObjectID, zValue);
    }
}

void DWFDataSectionDescriptorReader::_deliverNumber(teItem eItem, double nValue) {
    if (eItem == kVersion) {
        through(_pFilter, this, &DWFDataSectionDescriptorReader::provideVersion, nValue);
    } else if (eItem == kPlotOrder) {
        through(_pFilter, this, &DWFDataSectionDescriptorReader::providePlotOrder, nValue);
    }
}

void DWFDataSectionDescriptorReader::_deliverProperty(DWFProperty* pProperty) {
    through(_pFilter, this, &DWFDataSectionDescriptorReader::provideProperty, pProperty);
}

// Each typed item is checked with dynamic_cast before delivery; kResource, and any item without
// its own case here, goes to provideResource as a plain resource.
void DWFDataSectionDescriptorReader::_deliverResource(teItem eItem, DWFResource* pResource) {
    switch (eItem) {
        case kFontResource:
            resourceThrough(_pFilter, this, &DWFDataSectionDescriptorReader::provideFontResource, pResource);
            break;
        case kImageResource:
            resourceThrough(_pFilter, this, &DWFDataSectionDescriptorReader::provideImageResource, pResource);
            break;
        case kContentPresentationResource:
            resourceThrough(_pFilter, this, &DWFDataSectionDescriptorReader::provideContentPresentationResource,
                            pResource);
            break;
        default:
            through(_pFilter, this, &DWFDataSectionDescriptorReader::provideResource, pResource);
            break;
    }
}

// 2D plot

DWFEPlotSectionDescriptorReader::DWFEPlotSectionDescriptorReader(DWFPackageReader* pPackageReader,
                                                                 unsigned int nProviderFlags)
    : DWFSectionDescriptorReader(pPackageReader), _nInitialFlags(nProviderFlags), _nProviderFlags(nProviderFlags),
      _pFilter(nullptr) {}

void DWFEPlotSectionDescriptorReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    _startKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName, ppAttributeList);
}

void DWFEPlotSectionDescriptorReader::notifyEndElement(const char* zName) {
    _endKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName);
}

void DWFEPlotSectionDescriptorReader::_provideAttributes(const char** ppAttributeList) {
    _readRootAttributes(_kKind, _nProviderFlags, ppAttributeList);
}

void DWFEPlotSectionDescriptorReader::_deliverText(teItem eItem, const char* zValue) {
    if (eItem == kName) {
        textThrough(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideName, zValue);
    } else if (eItem == kObjectID) {
        textThrough(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideObjectID, zValue);
    }
}

void DWFEPlotSectionDescriptorReader::_deliverNumber(teItem eItem, double nValue) {
    if (eItem == kVersion) {
        through(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideVersion, nValue);
    } else if (eItem == kPlotOrder) {
        through(_pFilter, this, &DWFEPlotSectionDescriptorReader::providePlotOrder, nValue);
    }
}

// Only the 2D plot kind takes a color; the other kinds leave it to the base hook.
void DWFEPlotSectionDescriptorReader::_deliverColor(unsigned int nColor) {
    through(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideColor, nColor);
}

void DWFEPlotSectionDescriptorReader::_deliverPaper(DWFPaper* pPaper) {
    through(_pFilter, this, &DWFEPlotSectionDescriptorReader::providePaper, pPaper);
}

void DWFEPlotSectionDescriptorReader::_deliverProperty(DWFProperty* pProperty) {
    through(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideProperty, pProperty);
}

void DWFEPlotSectionDescriptorReader::_deliverResource(teItem eItem, DWFResource* pResource) {
    switch (eItem) {
        case kFontResource:
            resourceThrough(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideFontResource, pResource);
            break;
        case kGraphicResource:
            resourceThrough(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideGraphicResource, pResource);
            break;
        case kImageResource:
            resourceThrough(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideImageResource, pResource);
            break;
        case kContentPresentationResource:
            resourceThrough(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideContentPresentationResource,
                            pResource);
            break;
        default:
            through(_pFilter, this, &DWFEPlotSectionDescriptorReader::provideResource, pResource);
            break;
    }
}

// 3D model

DWFEModelSectionDescriptorReader::DWFEModelSectionDescriptorReader(DWFPackageReader* pPackageReader,
                                                                   unsigned int nProviderFlags)
    : DWFSectionDescriptorReader(pPackageReader), _nInitialFlags(nProviderFlags), _nProviderFlags(nProviderFlags),
      _pFilter(nullptr) {}

void DWFEModelSectionDescriptorReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    _startKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName, ppAttributeList);
}

void DWFEModelSectionDescriptorReader::notifyEndElement(const char* zName) {
    _endKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName);
}

void DWFEModelSectionDescriptorReader::_provideAttributes(const char** ppAttributeList) {
    _readRootAttributes(_kKind, _nProviderFlags, ppAttributeList);
}

void DWFEModelSectionDescriptorReader::_deliverText(teItem eItem, const char* zValue) {
    if (eItem == kName) {
        textThrough(_pFilter, this, &DWFEModelSectionDescriptorReader::provideName, zValue);
    }
}

void DWFEModelSectionDescriptorReader::_deliverNumber(teItem eItem, double nValue) {
    if (eItem == kVersion) {
        through(_pFilter, this, &DWFEModelSectionDescriptorReader::provideVersion, nValue);
    } else if (eItem == kPlotOrder) {
        through(_pFilter, this, &DWFEModelSectionDescriptorReader::providePlotOrder, nValue);
    }
}

// Only the 3D model kind takes units.
void DWFEModelSectionDescriptorReader::_deliverUnits(DWFUnits* pUnits) {
    through(_pFilter, this, &DWFEModelSectionDescriptorReader::provideUnits, pUnits);
}

void DWFEModelSectionDescriptorReader::_deliverProperty(DWFProperty* pProperty) {
    through(_pFilter, this, &DWFEModelSectionDescriptorReader::provideProperty, pProperty);
}

void DWFEModelSectionDescriptorReader::_deliverResource(teItem eItem, DWFResource* pResource) {
    switch (eItem) {
        case kFontResource:
            resourceThrough(_pFilter, this, &DWFEModelSectionDescriptorReader::provideFontResource, pResource);
            break;
        case kGraphicResource:
            resourceThrough(_pFilter, this, &DWFEModelSectionDescriptorReader::provideGraphicResource, pResource);
            break;
        case kImageResource:
            resourceThrough(_pFilter, this, &DWFEModelSectionDescriptorReader::provideImageResource, pResource);
            break;
        case kContentPresentationResource:
            resourceThrough(_pFilter, this, &DWFEModelSectionDescriptorReader::provideContentPresentationResource,
                            pResource);
            break;
        default:
            through(_pFilter, this, &DWFEModelSectionDescriptorReader::provideResource, pResource);
            break;
    }
}

// Global

DWFGlobalSectionDescriptorReader::DWFGlobalSectionDescriptorReader(DWFPackageReader* pPackageReader,
                                                                   unsigned int nProviderFlags)
    : DWFSectionDescriptorReader(pPackageReader), _nInitialFlags(nProviderFlags), _nProviderFlags(nProviderFlags),
      _pFilter(nullptr) {}

void DWFGlobalSectionDescriptorReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    _startKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName, ppAttributeList);
}

void DWFGlobalSectionDescriptorReader::notifyEndElement(const char* zName) {
    _endKindElement(_kKind, _nProviderFlags, _nInitialFlags, zName);
}

void DWFGlobalSectionDescriptorReader::_provideAttributes(const char** ppAttributeList) {
    _readRootAttributes(_kKind, _nProviderFlags, ppAttributeList);
}

void DWFGlobalSectionDescriptorReader::_deliverText(teItem eItem, const char* zValue) {
    if (eItem == kName) {
        textThrough(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideName, zValue);
    }
}

void DWFGlobalSectionDescriptorReader::_deliverNumber(teItem eItem, double nValue) {
    if (eItem == kVersion) {
        through(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideVersion, nValue);
    }
}

void DWFGlobalSectionDescriptorReader::_deliverProperty(DWFProperty* pProperty) {
    through(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideProperty, pProperty);
}

void DWFGlobalSectionDescriptorReader::_deliverResource(teItem eItem, DWFResource* pResource) {
    switch (eItem) {
        case kFontResource:
            resourceThrough(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideFontResource, pResource);
            break;
        case kGraphicResource:
            resourceThrough(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideGraphicResource, pResource);
            break;
        case kImageResource:
            resourceThrough(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideImageResource, pResource);
            break;
        default:
            through(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideResource, pResource);
            break;
    }
}

// The root of a finished tree is handed over with all its children attached.
void DWFGlobalSectionDescriptorReader::_deliverBookmark(DWFBookmark* pBookmark) {
    through(_pFilter, this, &DWFGlobalSectionDescriptorReader::provideBookmark, pBookmark);
}

}  // namespace Parvane
