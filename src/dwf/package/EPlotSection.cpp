/*
 * Implements the 2D plot page section, which, like the model section, is both the package section
 * and the callback its descriptor reader calls. Reading fills title, object ID, version, plot
 * order, colour, paper, properties and resources through the provide* methods. Publishing takes
 * them from the constructor and setPaper. serializeXML writes them back as the "Page" descriptor
 * element. The section owns its paper: caller paper is deep-copied, reader paper is adopted as
 * given, and it is deleted on destruction.
 */
#include "dwf/package/EPlotSection.h"

#include <cstdio>
#include <new>

#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Paper.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// The descriptor writer leaves out the "color" attribute for a page in this colour.
const std::uint32_t kWhite = 0x00FFFFFF;

// Deep copy for paper set by callers; null stays null. Allocation failure throws
// DWFMemoryException naming setPaper, even when the publishing constructor is the caller.
DWFPaper* copyOf(const DWFPaper* pPaper) {
    if (pPaper == nullptr) {
        return nullptr;
    }
    DWFPaper* pCopy = new (std::nothrow) DWFPaper(*pPaper);
    if (pCopy == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate paper", "Parvane::DWFEPlotSection::setPaper");
    }
    return pCopy;
}

}  // namespace

DWFSection* DWFEPlotSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                            DWFPackageReader* pPackageReader) {
    return _allocated(new (std::nothrow) DWFEPlotSection(zName, zTitle, pPackageReader),
                      "Parvane::DWFEPlotSection::Factory::build");
}

DWFEPlotSection::DWFEPlotSection(const DWFString& zName, const DWFString& zTitle, DWFPackageReader* pPackageReader)
    : DWFSection(DWFString(kType), zName, zTitle, pPackageReader), DWFEPlotSectionDescriptorReader(pPackageReader),
      _nColor(0), _pPaper(nullptr) {
    // The descriptor's resources are built by the section, so that its builder rules apply.
    setElementBuilder(this);
}

// The version is 1.21f widened to double, so it is not exactly 1.21.
DWFEPlotSection::DWFEPlotSection(const DWFString& zTitle, const DWFString& zObjectID, double nPlotOrder,
                                 const DWFSource& rSource, std::uint32_t nColor, const DWFPaper* pPaper)
    : DWFSection(DWFString(kType), zTitle, zObjectID, static_cast<double>(1.21f), nPlotOrder, rSource),
      _nColor(nColor), _pPaper(copyOf(pPaper)) {
    setElementBuilder(this);
}

DWFEPlotSection::~DWFEPlotSection() { delete _pPaper; }

// The copy is made before the delete. A throwing copy therefore leaves the old paper in place, and
// passing paper() itself is copied before it is freed.
void DWFEPlotSection::setPaper(const DWFPaper* pPaper) {
    DWFPaper* pCopy = copyOf(pPaper);
    delete _pPaper;
    _pPaper = pCopy;
}

DWFInterface* DWFEPlotSection::buildInterface() {
    return _newInterface("ePlot", "715941D4-1AC2-4545-8185-BC40E053B551");
}

// A null callback reads with the section itself; the cast selects its callback base so both
// branches share one pointer type.
DWFResource* DWFEPlotSection::readDescriptor(DWFXMLCallback* pCallback) {
    return DWFSection::readDescriptor(pCallback != nullptr ? pCallback : static_cast<DWFXMLCallback*>(this));
}

void DWFEPlotSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eDescriptor) == 0) {
        DWFSection::serializeXML(rSerializer, nFlags);
        return;
    }
    // Replaces the other section-kind flags with the ePlot one before they are handed to the paper
    // and common descriptor writers.
    const unsigned int nOwnFlags = (nFlags & ~(eEModelSection | eDataSection)) | eEPlotSection;
    const DWFString zVersion(_versionText(version()));
    DWFString zNamespace("DWF-ePlot:");
    zNamespace.append(zVersion);
    // Root element "Page" under the namespaceXML prefix declares xmlns:ePlot as "DWF-ePlot:" plus
    // the version text.
    rSerializer.startElement(DWFString("Page"), namespaceXML(nOwnFlags));
    rSerializer.addAttribute(DWFString("ePlot"), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), zVersion);
    rSerializer.addAttribute(DWFString("objectId"), objectID());
    rSerializer.addAttribute(DWFString("name"), title());
    rSerializer.addAttribute(DWFString("plotOrder"), plotOrder());
    // Writes the colour as decimal red, green and blue from 0x00RRGGBB, so 0x00336699 becomes "51
    // 102 153"; the top byte is ignored. A section still at the reading constructor's colour 0 is
    // written as "0 0 0".
    if (_nColor != kWhite) {
        char zColor[48];
        std::snprintf(zColor, sizeof(zColor), "%d %d %d", int((_nColor >> 16) & 0xFF), int((_nColor >> 8) & 0xFF),
                      int(_nColor & 0xFF));
        rSerializer.addAttribute(DWFString("color"), DWFString(zColor));
    }
    // Without paper, nothing is written for it.
    if (_pPaper != nullptr) {
        _pPaper->serializeXML(rSerializer, nOwnFlags);
    }
    _serializeDescriptorCommon(rSerializer, nOwnFlags);
    rSerializer.endElement();
}

const char* DWFEPlotSection::provideName(const char* zName) {
    setTitle(DWFString(zName));
    return zName;
}

// Unlike the model section, the page keeps the object ID from its descriptor.
const char* DWFEPlotSection::provideObjectID(const char* zObjectID) {
    _setObjectID(DWFString(zObjectID));
    return zObjectID;
}

double DWFEPlotSection::provideVersion(double nVersion) {
    _setVersion(nVersion);
    return nVersion;
}

double DWFEPlotSection::providePlotOrder(double nPlotOrder) {
    setPlotOrder(nPlotOrder);
    return nPlotOrder;
}

unsigned int DWFEPlotSection::provideColor(unsigned int nColor) {
    _nColor = nColor;
    return nColor;
}

// Adopts the reader's paper without copying. Null is ignored, and giving back the paper already
// held does nothing, so it is not deleted while still in use.
DWFPaper* DWFEPlotSection::providePaper(DWFPaper* pPaper) {
    if (pPaper != nullptr && pPaper != _pPaper) {
        // Kept as given: the section owns it from here on.
        delete _pPaper;
        _pPaper = pPaper;
    }
    return pPaper;
}

DWFProperty* DWFEPlotSection::provideProperty(DWFProperty* pProperty) {
    return _keepDescriptorProperty(pProperty, true);
}

// This returns what _keepDescriptorResource returns; the typed variants return their own argument.
DWFResource* DWFEPlotSection::provideResource(DWFResource* pResource) { return _keepDescriptorResource(pResource); }

DWFFontResource* DWFEPlotSection::provideFontResource(DWFFontResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFGraphicResource* DWFEPlotSection::provideGraphicResource(DWFGraphicResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFImageResource* DWFEPlotSection::provideImageResource(DWFImageResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFContentPresentationResource* DWFEPlotSection::provideContentPresentationResource(DWFContentPresentationResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

}  // namespace Parvane
