/*
 * Implements a graphic resource for raster images, adding colour depth, colour inversion, a scan
 * flag, a scan resolution and the extents the image had before scanning. Reading parses the
 * graphic attributes first and then the image ones from the same list. Writing starts the
 * "ImageResource" element itself and calls the graphic serializer with eElementOpen set, so
 * resource, graphic and image attributes share one element, followed by the children.
 */
#include "dwf/package/ImageResource.h"

#include <algorithm>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

// Every image field starts at zero or false, which is also the value that writing leaves out.
DWFImageResource::DWFImageResource(DWFPackageReader* pPackageReader)
    : DWFGraphicResource(pPackageReader),
      _bScanned(false),
      _bInvertColors(false),
      _nColorDepth(0),
      _nScannedResolution(0),
      _adOriginalExtents{0.0, 0.0, 0.0, 0.0} {}

DWFImageResource::DWFImageResource(const DWFString& zTitle, const DWFString& zRole, const DWFString& zMIME,
                                   const DWFString& zAuthor, const DWFString& zDescription,
                                   const DWFString& zCreationTime, const DWFString& zModificationTime)
    : DWFGraphicResource(zTitle, zRole, zMIME, zAuthor, zDescription, zCreationTime, zModificationTime),
      _bScanned(false),
      _bInvertColors(false),
      _nColorDepth(0),
      _nScannedResolution(0),
      _adOriginalExtents{0.0, 0.0, 0.0, 0.0} {}

void DWFImageResource::parseAttributeList(const char** ppAttributeList) {
    DWFGraphicResource::parseAttributeList(ppAttributeList);
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(A::invertColors)) {
        _bInvertColors = DWFAttributeList::Boolean(z);
    }
    if (const char* z = oAttributes.find(A::scanned)) {
        _bScanned = DWFAttributeList::Boolean(z);
    }
    if (const char* z = oAttributes.find(A::colorDepth)) {
        // Only the low eight bits are kept: 300 becomes 44, 256 becomes 0, and -1 becomes 255.
        _nColorDepth = std::uint8_t(std::uint32_t(DWFAttributeList::Integer(z)) & 0xFFu);
    }
    if (const char* z = oAttributes.find(A::scannedResolution)) {
        _nScannedResolution = DWFAttributeList::Integer(z);
    }
    if (const char* z = oAttributes.find(A::originalExtents)) {
        DWFAttributeList::Doubles(z, _adOriginalExtents, 4);
    }
}

void DWFImageResource::configureImage(std::uint8_t nColorDepth, bool bInvertColors, bool bScanned,
                                      std::int32_t nScannedResolution, const double* pOriginalExtents) {
    // The scalars are always set, while the original extents are copied only when a pointer to
    // four numbers is given.
    _nColorDepth = nColorDepth;
    _bInvertColors = bInvertColors;
    _bScanned = bScanned;
    _nScannedResolution = nScannedResolution;
    if (pOriginalExtents != nullptr) {
        std::copy(pOriginalExtents, pOriginalExtents + 4, _adOriginalExtents);
    }
}

void DWFImageResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Non-descriptor and manifest forms skip the graphic layer and go straight to the resource
    // base, as the graphic class itself would do.
    if ((nFlags & eManifest) || (nFlags & eDescriptor) == 0) {
        DWFResource::serializeXML(rSerializer, nFlags);
        return;
    }
    const bool bOpen = (nFlags & eElementOpen) == 0;
    const DWFString zPrefix = namespaceXML(nFlags);
    if (bOpen) {
        rSerializer.startElement(DWFXMLVocabulary::Element::ImageResource, zPrefix);
    }
    // With eElementOpen set, the graphic serializer adds only its attributes to this element; the
    // children are written below, after the image attributes.
    DWFGraphicResource::serializeXML(rSerializer, nFlags | eElementOpen);
    if (_bScanned) {
        rSerializer.addAttribute(A::scanned, DWFString(u"true"));
    }
    if (_bInvertColors) {
        rSerializer.addAttribute(A::invertColors, DWFString(u"true"));
    }
    // Only a positive resolution is written; zero and negative values are left out.
    if (_nScannedResolution > 0) {
        rSerializer.addAttribute(A::scannedResolution, int(_nScannedResolution));
    }
    if (_nColorDepth != 0) {
        rSerializer.addAttribute(A::colorDepth, int(_nColorDepth));
    }
    // The original extents are written when any of the four numbers is non-zero.
    if (_adOriginalExtents[0] != 0.0 || _adOriginalExtents[1] != 0.0 || _adOriginalExtents[2] != 0.0 ||
        _adOriginalExtents[3] != 0.0) {
        rSerializer.addAttribute(A::originalExtents, _adOriginalExtents, 4);
    }
    if (bOpen) {
        // Children and the end tag are written only when this call started the element.
        _serializeGraphicChildren(rSerializer, nFlags, zPrefix);
        rSerializer.endElement();
    }
}

}  // namespace Parvane
