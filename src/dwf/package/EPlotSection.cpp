#include "dwf/package/EPlotSection.h"

#include <cstdio>

#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Paper.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFSection* DWFEPlotSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                            DWFPackageReader* pPackageReader) {
    return new DWFEPlotSection(zName, zTitle, pPackageReader);
}

DWFEPlotSection::DWFEPlotSection(const DWFString& zName, const DWFString& zTitle, DWFPackageReader* pPackageReader)
    : DWFSection(DWFString(kType), zName, zTitle, pPackageReader), DWFEPlotSectionDescriptorReader(pPackageReader),
      _nColor(0), _pPaper(nullptr) {}

DWFEPlotSection::DWFEPlotSection(const DWFString& zTitle, const DWFString& zObjectID, double nPlotOrder,
                                 const DWFSource& rSource, std::uint32_t nColor, const DWFPaper* pPaper)
    : DWFSection(DWFString(kType), zTitle, zObjectID, static_cast<double>(1.21f), nPlotOrder, rSource),
      _nColor(nColor), _pPaper(pPaper != nullptr ? new DWFPaper(*pPaper) : nullptr) {}

DWFEPlotSection::~DWFEPlotSection() { delete _pPaper; }

void DWFEPlotSection::setPaper(const DWFPaper* pPaper) {
    DWFPaper* pCopy = pPaper != nullptr ? new DWFPaper(*pPaper) : nullptr;
    delete _pPaper;
    _pPaper = pCopy;
}

DWFInterface* DWFEPlotSection::buildInterface() {
    return _newInterface("ePlot", "715941D4-1AC2-4545-8185-BC40E053B551");
}

DWFResource* DWFEPlotSection::readDescriptor(DWFXMLCallback* pCallback) {
    return DWFSection::readDescriptor(pCallback != nullptr ? pCallback : static_cast<DWFXMLCallback*>(this));
}

void DWFEPlotSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eDescriptor) == 0) {
        DWFSection::serializeXML(rSerializer, nFlags);
        return;
    }
    const unsigned int nOwnFlags = (nFlags & ~(eEModelSection | eDataSection)) | eEPlotSection;
    const DWFString zVersion(_versionText(version()));
    DWFString zNamespace("DWF-ePlot:");
    zNamespace.append(zVersion);
    rSerializer.startElement(DWFString("Page"), namespaceXML(nOwnFlags));
    rSerializer.addAttribute(DWFString("ePlot"), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), zVersion);
    rSerializer.addAttribute(DWFString("objectId"), objectID());
    rSerializer.addAttribute(DWFString("name"), title());
    rSerializer.addAttribute(DWFString("plotOrder"), plotOrder());
    // White (with a zero top byte) is the reader's default and is left out.
    if (_nColor != 0x00FFFFFFu) {
        char zColor[40];
        std::snprintf(zColor, sizeof zColor, "%d %d %d", static_cast<int>((_nColor >> 16) & 0xFF),
                      static_cast<int>((_nColor >> 8) & 0xFF), static_cast<int>(_nColor & 0xFF));
        rSerializer.addAttribute(DWFString("color"), DWFString(zColor));
    }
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

const char* DWFEPlotSection::provideObjectID(const char* zID) {
    _setObjectID(DWFString(zID));
    return zID;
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

DWFPaper* DWFEPlotSection::providePaper(DWFPaper* pPaper) {
    if (pPaper != nullptr) {
        // Kept as given (no copy), so the pointer handed back stays valid: the section owns it.
        delete _pPaper;
        _pPaper = pPaper;
    }
    return pPaper;
}

DWFProperty* DWFEPlotSection::provideProperty(DWFProperty* pProperty) {
    return _keepDescriptorProperty(pProperty, true);
}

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

}  // namespace Parvane
