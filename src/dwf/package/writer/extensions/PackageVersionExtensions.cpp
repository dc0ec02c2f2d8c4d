/*
 * Writes the document type marker member before the manifest for the version kinds that carry a
 * type. WriteTypeInfo builds the member name from the type and opens and closes an empty zip
 * member through the descriptor. The 6.01 kind, and 6.11 which inherits its prewriteManifest,
 * insists on a type, while the 6.20 kind writes the marker only when one is given.
 */
#include "dwf/package/writer/extensions/PackageVersionExtensions.h"

#include <memory>

#include "dwf/package/writer/PackageFileDescriptor.h"
#include "ostrel/Exception.h"
#include "ostrel/zip/ZippingOutputStream.h"

using namespace Ostrel;

namespace Parvane {

void DWFPackageVersionExtensionBase::WriteTypeInfo(DWFPackageFileDescriptor& rDescriptor,
                                                   const DWFString& zDocumentType, const DWFString& zPassword) {
    DWFString zName(zDocumentType);
    // A type of "Drawing" gives the member "Drawing.TYPEINFO".
    zName.append(u".TYPEINFO");
    // Deleting the stream ends the member at once: it holds no bytes.
    std::unique_ptr<DWFZippingOutputStream> pMember(rDescriptor.zip(zName, zPassword, true));
}

void DWFPackageVersionTypeInfoExtension::prewriteManifest(DWFPackageWriter&, DWFPackageFileDescriptor& rDescriptor,
                                                          DWFXMLSerializer&, const DWFString& zPassword) {
    if (_zType.empty()) {
        OSTREL_THROW(DWFInvalidTypeException, u"A document type must be specified",
                     "Parvane::DWFPackageVersionTypeInfoExtension::prewriteManifest");
    }
    WriteTypeInfo(rDescriptor, _zType, zPassword);
}

void DWFPackageVersion620Extension::prewriteManifest(DWFPackageWriter&, DWFPackageFileDescriptor& rDescriptor,
                                                     DWFXMLSerializer&, const DWFString& zPassword) {
    // An empty type is accepted here, and the package is then written with no marker member.
    if (!_zType.empty()) {
        WriteTypeInfo(rDescriptor, _zType, zPassword);
    }
}

}  // namespace Parvane
