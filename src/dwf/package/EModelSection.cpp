/*
 * Implements the 3D model section, where one object is both the package section and the callback
 * its descriptor reader drives. When read, readDescriptor parses with the section itself as
 * callback, so each provide* call stores the parsed name, version, plot order, units, properties
 * or resources and hands the value back. When published, serializeXML writes the same data out as
 * the descriptor's root element. The section owns its units and deletes them on destruction.
 */
#include "dwf/package/EModelSection.h"

#include <new>

#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Units.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

// The nothrow new turns allocation failure into a null pointer, which _allocated receives together
// with this call site's name.
DWFSection* DWFEModelSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                             DWFPackageReader* pPackageReader) {
    return _allocated(new (std::nothrow) DWFEModelSection(zName, zTitle, pPackageReader),
                      "Parvane::DWFEModelSection::Factory::build");
}

DWFEModelSection::DWFEModelSection(const DWFString& zName, const DWFString& zTitle, DWFPackageReader* pPackageReader)
    : DWFSection(DWFString(kType), zName, zTitle, pPackageReader), DWFEModelSectionDescriptorReader(pPackageReader),
      _pUnits(nullptr) {
    // The descriptor's resources are built by the section, so that its builder rules apply.
    setElementBuilder(this);
}

// The version is the float literal 1.01f widened to double, so it is not exactly 1.01. The units
// are deep-copied, so the caller keeps ownership of pUnits.
DWFEModelSection::DWFEModelSection(const DWFString& zTitle, const DWFString& zObjectID, double nPlotOrder,
                                   const DWFSource& rSource, const DWFUnits* pUnits)
    : DWFSection(DWFString(kType), zTitle, zObjectID, static_cast<double>(1.01f), nPlotOrder, rSource),
      _pUnits(pUnits != nullptr ? new DWFUnits(*pUnits) : nullptr) {
    setElementBuilder(this);
}

DWFEModelSection::~DWFEModelSection() { delete _pUnits; }

DWFInterface* DWFEModelSection::buildInterface() {
    return _newInterface("eModel", "75E513A9-6C41-4C91-BAA6-81E593FAAC10");
}

// The static_cast selects the section's own callback base, so both branches of the conditional
// have one pointer type.
DWFResource* DWFEModelSection::readDescriptor(DWFXMLCallback* pCallback) {
    return DWFSection::readDescriptor(pCallback != nullptr ? pCallback : static_cast<DWFXMLCallback*>(this));
}

// Only the descriptor form is written here; every other flag combination goes to the base section
// writer.
void DWFEModelSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eDescriptor) == 0) {
        DWFSection::serializeXML(rSerializer, nFlags);
        return;
    }
    // Clears the other section-kind flags and sets the eModel one before they reach the units and
    // common descriptor writers.
    const unsigned int nOwnFlags = (nFlags & ~(eEPlotSection | eDataSection)) | eEModelSection;
    const DWFString zVersion(_versionText(version()));
    DWFString zNamespace("DWF-eModel:");
    zNamespace.append(zVersion);
    // Root element "Space" under the prefix from namespaceXML declares xmlns:eModel as
    // "DWF-eModel:" followed by the version text. Unlike the plot page, no objectId is written.
    rSerializer.startElement(DWFString("Space"), namespaceXML(nOwnFlags));
    rSerializer.addAttribute(DWFString("eModel"), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), zVersion);
    rSerializer.addAttribute(DWFString("name"), title());
    rSerializer.addAttribute(DWFString("plotOrder"), plotOrder());
    // Units are optional; with none, nothing is emitted for them.
    if (_pUnits != nullptr) {
        _pUnits->serializeXML(rSerializer, nOwnFlags);
    }
    _serializeDescriptorCommon(rSerializer, nOwnFlags);
    rSerializer.endElement();
}

// Each provide* callback stores what the descriptor reader parsed and returns the same value.
const char* DWFEModelSection::provideName(const char* zName) {
    setTitle(DWFString(zName));
    return zName;
}

double DWFEModelSection::provideVersion(double nVersion) {
    _setVersion(nVersion);
    return nVersion;
}

double DWFEModelSection::providePlotOrder(double nPlotOrder) {
    setPlotOrder(nPlotOrder);
    return nPlotOrder;
}

// A null pointer leaves the current units untouched and is returned as is.
DWFUnits* DWFEModelSection::provideUnits(DWFUnits* pUnits) {
    if (pUnits != nullptr) {
        // Kept as given: the section owns it from here on.
        delete _pUnits;
        _pUnits = pUnits;
    }
    return pUnits;
}

DWFProperty* DWFEModelSection::provideProperty(DWFProperty* pProperty) {
    return _keepDescriptorProperty(pProperty, true);
}

// This returns whatever _keepDescriptorResource returns. The typed variants below return their own
// argument, so the caller keeps the concrete type.
DWFResource* DWFEModelSection::provideResource(DWFResource* pResource) { return _keepDescriptorResource(pResource); }

DWFFontResource* DWFEModelSection::provideFontResource(DWFFontResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFGraphicResource* DWFEModelSection::provideGraphicResource(DWFGraphicResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFImageResource* DWFEModelSection::provideImageResource(DWFImageResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFContentPresentationResource* DWFEModelSection::provideContentPresentationResource(DWFContentPresentationResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

}  // namespace Parvane
