#include "dwf/publisher/impl/DWF6PackagePublisher.h"

#include <new>

#include "dwf/package/Content.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/publisher/Data.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/plot/Plot.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWF6PackagePublisher::DWF6PackagePublisher(const DWFFile& rFile, const DWFString& zPassword,
                                           const DWFString& zSourceProductVendor, const DWFString& zSourceProductName,
                                           const DWFString& zSourceProductVersion, const DWFString& zDWFProductVendor,
                                           const DWFString& zDWFProductVersion, bool bUseStandardZipEncryption)
    : DWFPackagePublisher(zSourceProductVendor, zSourceProductName, zSourceProductVersion, zDWFProductVendor,
                          zDWFProductVersion),
      _oWriter(rFile, zPassword, nullptr), _pGraphicResource(nullptr) {
    _oWriter.setPackageSpecificEncryption(!bUseStandardZipEncryption);
}

void DWF6PackagePublisher::preprocess(DWFPublishable* pPublishable) {
    if (DWFModel* pModel = dynamic_cast<DWFModel*>(pPublishable)) {
        // A model is published with its own metadata version, into the content manager of
        // its content (which the caller keeps: the manifest only observes it).
        setVersion(pModel->getMetaDataVersion());
        if (DWFContent* pContent = pModel->getContent()) {
            attachContentManager(pContent->getContentManager(), false);
        }
        preprocessModel(pModel);
    } else if (DWFPlot* pPlot = dynamic_cast<DWFPlot*>(pPublishable)) {
        preprocessPlot(pPlot);
    } else if (DWFData* pData = dynamic_cast<DWFData*>(pPublishable)) {
        preprocessData(pData);
    } else if (DWFPublishableSection* pSection = dynamic_cast<DWFPublishableSection*>(pPublishable)) {
        preprocessSection(pSection);
    }
}

void DWF6PackagePublisher::postprocess(DWFPublishable* pPublishable) {
    _setCurrentParentResource(nullptr);
    if (DWFModel* pModel = dynamic_cast<DWFModel*>(pPublishable)) {
        DWF6PackagePublisher::postprocessModel(pModel);
    } else if (DWFPlot* pPlot = dynamic_cast<DWFPlot*>(pPublishable)) {
        DWF6PackagePublisher::postprocessPlot(pPlot);
    } else if (DWFData* pData = dynamic_cast<DWFData*>(pPublishable)) {
        postprocessSection(pData);
    } else if (DWFPublishableSection* pSection = dynamic_cast<DWFPublishableSection*>(pPublishable)) {
        DWFPackagePublisher::postprocessSection(pSection);
    }
    DWFPackagePublisher::postprocess(pPublishable);
}

void DWF6PackagePublisher::postprocessModel(DWFModel* pModel) {
    _pGraphicResource = new (std::nothrow)
        DWFGraphicResource(pModel->getTitle(), DWFString("3d streaming graphics"), DWFString("application/x-w3d"));
    if (_pGraphicResource == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new resource",
                     "Parvane::DWF6PackagePublisher::postprocessModel");
    }
    // A stream compressed by the model with reduced vertex precision gains nothing from a
    // second deflate: store it as it is.
    if (pModel->isW3DCompressionEnabled() && pModel->isVertexPrecisionSet()) {
        _pGraphicResource->setZipMode(true, 0);
    }
    try {
        DWFPackagePublisher::postprocessModel(pModel);
    } catch (...) {
        // The base deleted the resource when it failed before the section took it.
        _pGraphicResource = nullptr;
        throw;
    }
}

void DWF6PackagePublisher::postprocessPlot(DWFPlot* pPlot) {
    if (dynamic_cast<DWFEPlotSection*>(_currentSection()) == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No current section", "Parvane::DWF6PackagePublisher::postprocessPlot");
    }
    if (!pPlot->hasInputStream()) {
        // The section gets nothing from the plot; the fonts gathered for it must not reach
        // the next section (nor outlive the plot).
        _clearEmbeddedFonts();
        return;
    }
    _pGraphicResource = new (std::nothrow)
        DWFGraphicResource(pPlot->getTitle(), DWFString("2d streaming graphics"), DWFString("application/x-w2d"));
    if (_pGraphicResource == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new resource",
                     "Parvane::DWF6PackagePublisher::postprocessPlot");
    }
    try {
        DWFPackagePublisher::postprocessPlot(pPlot);
    } catch (...) {
        _pGraphicResource = nullptr;
        throw;
    }
}

}  // namespace Parvane
