/*
 * A section of the fixed data type that is also its own descriptor reader: each constructor
 * registers the section as the element builder, and readDescriptor falls back to the section
 * itself when given no callback. As the descriptor is parsed, the provide methods store each
 * value, property or resource on the section and hand it back to the reader. serializeXML writes
 * its own "Section" element only for the descriptor pass and leaves every other pass to the base.
 */
#include "dwf/package/DataSection.h"

#include <new>

#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFSection* DWFDataSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                           DWFPackageReader* pPackageReader) {
    return _allocated(new (std::nothrow) DWFDataSection(zName, zTitle, pPackageReader),
                      "Parvane::DWFDataSection::Factory::build");
}

DWFDataSection::DWFDataSection(const DWFString& zName, const DWFString& zTitle, DWFPackageReader* pPackageReader)
    : DWFSection(DWFString(kType), zName, zTitle, pPackageReader), DWFDataSectionDescriptorReader(pPackageReader) {
    // The descriptor's resources are built by the section, so that its builder rules apply.
    setElementBuilder(this);
}

// Publishing sections are always version 1.0, and the reader base is default-constructed here
// because no package reader exists yet.
DWFDataSection::DWFDataSection(const DWFString& zTitle, const DWFString& zObjectID, double nPlotOrder,
                               const DWFSource& rSource)
    : DWFSection(DWFString(kType), zTitle, zObjectID, 1.0, nPlotOrder, rSource) {
    setElementBuilder(this);
}

DWFInterface* DWFDataSection::buildInterface() {
    // The interface name and a fixed id string go to the base helper, which throws if the
    // interface cannot be allocated.
    return _newInterface("Data", "12D1F3EE-1178-4C8F-A706-F27E156F7522");
}

DWFResource* DWFDataSection::readDescriptor(DWFXMLCallback* pCallback) {
    // For a null argument the cast picks this object's callback base, so the section both drives
    // the read and receives its descriptor's elements.
    return DWFSection::readDescriptor(pCallback != nullptr ? pCallback : static_cast<DWFXMLCallback*>(this));
}

void DWFDataSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eDescriptor) == 0) {
        DWFSection::serializeXML(rSerializer, nFlags);
        return;
    }
    // Clears the ePlot and eModel section bits and sets eDataSection, so the namespace and the
    // common descriptor parts below treat this as a data section whatever the caller passed.
    const unsigned int nOwnFlags = (nFlags & ~(eEPlotSection | eEModelSection)) | eDataSection;
    const DWFString zVersion(_versionText(version()));
    // The namespace value is "DWF-Data:" followed by the same version text that goes into the
    // "version" attribute.
    DWFString zNamespace("DWF-Data:");
    zNamespace.append(zVersion);
    rSerializer.startElement(DWFString("Section"), namespaceXML(nOwnFlags));
    rSerializer.addAttribute(DWFString("Data"), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), zVersion);
    rSerializer.addAttribute(DWFString("objectId"), objectID());
    rSerializer.addAttribute(DWFString("name"), title());
    rSerializer.addAttribute(DWFString("plotOrder"), plotOrder());
    // Writes the parts shared by all section descriptors inside this element, before it is closed.
    _serializeDescriptorCommon(rSerializer, nOwnFlags);
    rSerializer.endElement();
}

const char* DWFDataSection::provideName(const char* zName) {
    setTitle(DWFString(zName));
    return zName;
}

const char* DWFDataSection::provideObjectID(const char* zObjectID) {
    _setObjectID(DWFString(zObjectID));
    return zObjectID;
}

double DWFDataSection::provideVersion(double nVersion) {
    _setVersion(nVersion);
    return nVersion;
}

double DWFDataSection::providePlotOrder(double nPlotOrder) {
    setPlotOrder(nPlotOrder);
    return nPlotOrder;
}

// Each parsed property or resource is handed to the base helpers, which keep it on the section;
// the typed callbacks return the same pointer they received.
DWFProperty* DWFDataSection::provideProperty(DWFProperty* pProperty) { return _keepDescriptorProperty(pProperty, true); }

DWFResource* DWFDataSection::provideResource(DWFResource* pResource) { return _keepDescriptorResource(pResource); }

DWFFontResource* DWFDataSection::provideFontResource(DWFFontResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFImageResource* DWFDataSection::provideImageResource(DWFImageResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFContentPresentationResource* DWFDataSection::provideContentPresentationResource(DWFContentPresentationResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

}  // namespace Parvane
