#include "dwf/package/CustomSection.h"

using namespace Ostrel;

namespace Parvane {

DWFSection* DWFCustomSection::Factory::build(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                             DWFPackageReader* pPackageReader) {
    return new DWFCustomSection(zType, zName, zTitle, pPackageReader);
}

DWFSection* DWFCustomSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                             DWFPackageReader* pPackageReader) {
    return new DWFCustomSection(type(), zName, zTitle, pPackageReader);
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

DWFCustomSection::DWFCustomSection(const DWFCustomSection& rOther) : DWFSection(rOther) {
    setBehavior(rOther.getBehavior());
}

DWFCustomSection& DWFCustomSection::operator=(const DWFCustomSection& rOther) {
    DWFSection::operator=(rOther);
    return *this;
}

void DWFCustomSection::_setCustomBehavior() {
    tBehavior tFlags;
    tFlags.bRenameOnPublish = true;
    tFlags.bPublishDescriptor = false;
    tFlags.bPublishResourcesToManifest = false;
    setBehavior(tFlags);
}

}  // namespace Parvane
