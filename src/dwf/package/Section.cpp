#include "dwf/package/Section.h"

using namespace Ostrel;

namespace Parvane {

DWFSection::DWFSection(DWFPackageReader* pPackageReader)
    : _nVersion(0.0), _nPlotOrder(0.0), _pPackageReader(pPackageReader) {}

DWFSection::DWFSection(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                       DWFPackageReader* pPackageReader)
    : _zType(zType), _zName(zName), _zTitle(zTitle), _nVersion(0.0), _nPlotOrder(-1.0),
      _pPackageReader(pPackageReader) {}

DWFSection::DWFSection(const DWFString& zType, const DWFString& zTitle, const DWFString& zObjectID, double nVersion,
                       double nPlotOrder, const DWFSource& rSource)
    : _zType(zType), _zTitle(zTitle), _zObjectID(zObjectID), _nVersion(nVersion), _nPlotOrder(nPlotOrder),
      _oSource(rSource), _pPackageReader(nullptr) {}

void DWFSection::rename(const DWFString& zSuffix) {
    DWFString zName(_zType);
    zName.append(u"_");
    zName.append(zSuffix);
    _zName = zName;
}

}  // namespace Parvane
