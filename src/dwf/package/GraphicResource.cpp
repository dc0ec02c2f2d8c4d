/*
 * Implements a resource with placement and display data and an owned list of coordinate systems,
 * read from descriptor attributes and written back as a "GraphicResource" element. Both
 * constructors set the same defaults: shown, z-order 0, zero clip and extents, identity transform,
 * resolution 0 and no orientation. Writing leaves most of these defaults out, but always writes
 * the transform and the four authoring texts. serializeXML works with subclasses through
 * eElementOpen: a subclass starts its own element, calls this method with the flag set so only
 * attributes are added, and then writes the children through _serializeGraphicChildren.
 */
#include "dwf/package/GraphicResource.h"

#include <algorithm>
#include <cstring>

#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

namespace {

// This decides whether clip or extents are written, since all zeros is the default and means
// absent. -0.0 compares equal to 0.0, so it counts as zero.
bool anyNonZero(const double* pValues, int nCount) {
    for (int i = 0; i < nCount; ++i) {
        if (pValues[i] != 0.0) {
            return true;
        }
    }
    return false;
}

}  // namespace

DWFGraphicResource::DWFGraphicResource(DWFPackageReader* pPackageReader) : DWFResource(pPackageReader) {
    _setDefaults();
}

DWFGraphicResource::DWFGraphicResource(const DWFString& zTitle, const DWFString& zRole, const DWFString& zMIME,
                                       const DWFString& zAuthor, const DWFString& zDescription,
                                       const DWFString& zCreationTime, const DWFString& zModificationTime)
    : DWFResource(zTitle, zRole, zMIME, DWFString()) {
    _setDefaults();
    _zAuthor = zAuthor;
    _zDescription = zDescription;
    _zCreationTime = zCreationTime;
    _zModificationTime = zModificationTime;
}

void DWFGraphicResource::_setDefaults() {
    _bShow = true;
    _nZOrder = 0;
    std::fill(_adClip, _adClip + 4, 0.0);
    std::fill(_adExtents, _adExtents + 4, 0.0);
    std::fill(_adTransform, _adTransform + 16, 0.0);
    for (int i = 0; i < 4; ++i) {
        // In a 4x4 matrix stored row by row, i*5 gives indices 0, 5, 10 and 15, the diagonal, so
        // the default transform is the identity.
        _adTransform[i * 5] = 1.0;
    }
    // A resolution of 0 and eNotSet mark "unset"; neither is written back.
    _nEffectiveResolution = 0;
    _eOrientation = eNotSet;
}

DWFGraphicResource::~DWFGraphicResource() {
    // Each coordinate system is owned, so each one is deleted; the vector then frees only its own
    // storage.
    for (DWFCoordinateSystem* pSystem : _oCoordinateSystems) {
        delete pSystem;
    }
}

void DWFGraphicResource::parseAttributeList(const char** ppAttributeList) {
    // The base resource attributes come first from the same list, which is then read again with
    // package prefixes for the graphic attributes.
    DWFResource::parseAttributeList(ppAttributeList);
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(A::show)) {
        // Only attributes that are present change a field; absent ones keep the defaults or
        // earlier values.
        _bShow = DWFAttributeList::Boolean(z);
    }
    if (const char* z = oAttributes.find(A::zOrder)) {
        _nZOrder = DWFAttributeList::Integer(z);
    }
    if (const char* z = oAttributes.find(A::effectiveResolution)) {
        _nEffectiveResolution = DWFAttributeList::Integer(z);
    }
    // Short number lists leave the numbers they do not reach as they were.
    if (const char* z = oAttributes.find(A::extents)) {
        DWFAttributeList::Doubles(z, _adExtents, 4);
    }
    if (const char* z = oAttributes.find(A::clip)) {
        DWFAttributeList::Doubles(z, _adClip, 4);
    }
    if (const char* z = oAttributes.find(A::transform)) {
        DWFAttributeList::Doubles(z, _adTransform, 16);
    }
    if (const char* z = oAttributes.find(A::orientation)) {
        // A value other than the three known words leaves the previous orientation unchanged.
        if (std::strcmp(z, "alwaysInSync") == 0) {
            _eOrientation = eAlwaysInSync;
        } else if (std::strcmp(z, "alwaysDifferent") == 0) {
            _eOrientation = eAlwaysDifferent;
        } else if (std::strcmp(z, "decoupled") == 0) {
            _eOrientation = eDecoupled;
        }
    }
    if (const char* z = oAttributes.find(A::author)) {
        _zAuthor = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::description)) {
        _zDescription = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::creationTime)) {
        _zCreationTime = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::modificationTime)) {
        _zModificationTime = DWFAttributeList::Text(z);
    }
}

DWFGraphicResource::tCoordinateSystemIterator* DWFGraphicResource::getCoordinateSystems() const {
    // Every call allocates a new iterator that the caller must delete; the coordinate systems it
    // yields still belong to this resource.
    return new DWFVectorIterator<DWFCoordinateSystem*>(_oCoordinateSystems);
}

void DWFGraphicResource::removeCoordinateSystem(DWFCoordinateSystem* pSystem, bool bDelete) {
    // Only the first match is erased, which is enough for a list filled through
    // addCoordinateSystem, since that method refuses repeats.
    const auto it = std::find(_oCoordinateSystems.begin(), _oCoordinateSystems.end(), pSystem);
    if (it != _oCoordinateSystems.end()) {
        _oCoordinateSystems.erase(it);
    }
    if (bDelete) {
        delete pSystem;
    }
}

void DWFGraphicResource::addCoordinateSystem(DWFCoordinateSystem* pSystem) {
    // The repeat check is a linear search, so adding n systems one by one costs on the order of n
    // squared comparisons.
    if (pSystem == nullptr ||
        std::find(_oCoordinateSystems.begin(), _oCoordinateSystems.end(), pSystem) != _oCoordinateSystems.end()) {
        return;
    }
    _oCoordinateSystems.push_back(pSystem);
}

void DWFGraphicResource::configureGraphic(const double* pTransform, const double* pExtents, const double* pClip,
                                          bool bShow, std::int32_t nZOrder, std::int32_t nEffectiveResolution,
                                          int eOrientation) {
    // A non-null pointer must point to 16 readable numbers for the transform and 4 for extents or
    // clip, because exactly that many are copied.
    if (pTransform != nullptr) {
        std::copy(pTransform, pTransform + 16, _adTransform);
    }
    if (pExtents != nullptr) {
        std::copy(pExtents, pExtents + 4, _adExtents);
    }
    if (pClip != nullptr) {
        std::copy(pClip, pClip + 4, _adClip);
    }
    _bShow = bShow;
    _nZOrder = nZOrder;
    _nEffectiveResolution = nEffectiveResolution;
    // The orientation is stored as given. On writing, 1 and 2 map to their words and any other
    // non-zero value is written as "decoupled".
    _eOrientation = eOrientation;
}

void DWFGraphicResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The manifest form, and any form without the descriptor bit, is left entirely to the resource
    // base.
    if ((nFlags & eManifest) || (nFlags & eDescriptor) == 0) {
        DWFResource::serializeXML(rSerializer, nFlags);
        return;
    }
    // If the caller set eElementOpen, a subclass has already started its own element. Then only
    // attributes are added here, and neither children nor the end tag are written.
    const bool bOpen = (nFlags & eElementOpen) == 0;
    const DWFString zPrefix = namespaceXML(nFlags);
    if (bOpen) {
        rSerializer.startElement(DWFXMLVocabulary::Element::GraphicResource, zPrefix);
    }
    // The base is told the element is already open, so it adds its resource attributes into this
    // element instead of starting one.
    DWFResource::serializeXML(rSerializer, nFlags | eElementOpen);
    _serializeGraphicAttributes(rSerializer);
    if (bOpen) {
        // Children come only after every attribute, because XML attributes cannot follow child
        // elements.
        _serializeGraphicChildren(rSerializer, nFlags, zPrefix);
        rSerializer.endElement();
    }
}

void DWFGraphicResource::_serializeGraphicAttributes(DWFXMLSerializer& rSerializer) {
    rSerializer.addAttribute(A::author, _zAuthor);
    rSerializer.addAttribute(A::description, _zDescription);
    rSerializer.addAttribute(A::creationTime, _zCreationTime);
    rSerializer.addAttribute(A::modificationTime, _zModificationTime);
    if (_eOrientation != eNotSet) {
        const DWFWChar* zOrientation = _eOrientation == eAlwaysInSync      ? u"alwaysInSync"
                                       : _eOrientation == eAlwaysDifferent ? u"alwaysDifferent"
                                                                           : u"decoupled";
        rSerializer.addAttribute(A::orientation, DWFString(zOrientation));
    }
    // Only false is written, so the default true never appears in the output.
    if (!_bShow) {
        rSerializer.addAttribute(A::show, DWFString(u"false"));
    }
    if (_nZOrder != 0) {
        rSerializer.addAttribute(A::zOrder, int(_nZOrder));
    }
    // Clip and extents are left out when all four numbers are zero, their default.
    if (anyNonZero(_adClip, 4)) {
        rSerializer.addAttribute(A::clip, _adClip, 4);
    }
    if (anyNonZero(_adExtents, 4)) {
        rSerializer.addAttribute(A::extents, _adExtents, 4);
    }
    // The transform is always written, even when it is still the identity.
    rSerializer.addAttribute(A::transform, _adTransform, 16);
    if (_nEffectiveResolution != 0) {
        rSerializer.addAttribute(A::effectiveResolution, int(_nEffectiveResolution));
    }
}

void DWFGraphicResource::_serializeGraphicChildren(DWFXMLSerializer& rSerializer, unsigned int nFlags,
                                                   const DWFString& zPrefix) {
    // eElementOpen is cleared so that each child starts and ends its own element.
    const unsigned int nChildFlags = nFlags & ~unsigned(eElementOpen);
    _serializeProperties(rSerializer, nChildFlags);
    // The "CoordinateSystems" container is written only when the list is non-empty.
    if (!_oCoordinateSystems.empty()) {
        rSerializer.startElement(DWFXMLVocabulary::Element::CoordinateSystems, zPrefix);
        for (DWFCoordinateSystem* pSystem : _oCoordinateSystems) {
            pSystem->serializeXML(rSerializer, nChildFlags);
        }
        rSerializer.endElement();
    }
    _serializeRelationships(rSerializer, zPrefix);
}

}  // namespace Parvane
