/*
 * Makes sections of a caller-named type whose publish behavior is fixed by _setCustomBehavior,
 * which every constructor calls once the base is built. The factory's two build overloads meet in
 * one: without a type, the factory's own type() is passed on.
 */
#include "dwf/package/CustomSection.h"

#include <new>

#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFSection* DWFCustomSection::Factory::build(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                             DWFPackageReader* pPackageReader) {
    // Nothrow allocation lets _allocated report a null result under this function's name instead
    // of letting bad_alloc escape.
    return _allocated(new (std::nothrow) DWFCustomSection(zType, zName, zTitle, pPackageReader),
                      "Parvane::DWFCustomSection::Factory::build");
}

DWFSection* DWFCustomSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                             DWFPackageReader* pPackageReader) {
    return build(type(), zName, zTitle, pPackageReader);
}

DWFCustomSection::DWFCustomSection(DWFPackageReader* pPackageReader) : DWFSection(pPackageReader) {
    _setCustomBehavior();
}

DWFCustomSection::DWFCustomSection(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                   DWFPackageReader* pPackageReader)
    : DWFSection(zType, zName, zTitle, pPackageReader) {
    _setCustomBehavior();
}

DWFCustomSection::DWFCustomSection(const DWFString& zType, const DWFString& zTitle, const DWFString& zObjectID,
                                   double nVersion, double nPlotOrder, const DWFSource& rSource)
    : DWFSection(zType, zTitle, zObjectID, nVersion, nPlotOrder, rSource) {
    _setCustomBehavior();
}

void DWFCustomSection::_setCustomBehavior() {
    // Fields not set here keep tBehavior's defaults; these three make the section renamed on
    // publish, with no descriptor and no resources listed in the manifest.
    tBehavior tFlags;
    tFlags.bRenameOnPublish = true;
    tFlags.bPublishDescriptor = false;
    tFlags.bPublishResourcesToManifest = false;
    setBehavior(tFlags);
}

}  // namespace Parvane
