#pragma once
// DWF6PackagePublisher: the package publisher that writes a DWF 6 package.
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "dwf/publisher/impl/PackagePublisher.h"
#include "ostrel/File.h"

namespace Parvane {

class DWFSignatureRequest;

// Owns the DWF 6 package writer on the output file, dispatches preprocess and postprocess by
// the kind of publishable, and makes the graphic resource that carries a model's W3D stream
// or a plot's W2D stream (handed to the section by the base, which owns it from then on).
class DWF6PackagePublisher : public DWFPackagePublisher {
public:
    // The writer gets the file and the password, no version extension, and the standard zip
    // scheme when bUseStandardZipEncryption is set (else the package-specific one).
    DWF6PackagePublisher(const Ostrel::DWFFile& rFile, const Ostrel::DWFString& zPassword = Ostrel::DWFString(),
                         const Ostrel::DWFString& zSourceProductVendor = Ostrel::DWFString(),
                         const Ostrel::DWFString& zSourceProductName = Ostrel::DWFString(),
                         const Ostrel::DWFString& zSourceProductVersion = Ostrel::DWFString(),
                         const Ostrel::DWFString& zDWFProductVendor = Ostrel::DWFString(),
                         const Ostrel::DWFString& zDWFProductVersion = Ostrel::DWFString(),
                         bool bUseStandardZipEncryption = true);
    ~DWF6PackagePublisher() override {}

    // By dynamic type: model, plot, data, any other publishable section; else nothing.
    void preprocess(DWFPublishable* pPublishable) override;
    // Clears the current parent resource, dispatches like preprocess, then the base.
    void postprocess(DWFPublishable* pPublishable) override;
    DWFPackageWriter* getPackageWriter() override { return &_oWriter; }
    DWFGraphicResource* getGraphicResource() override { return _pGraphicResource; }
    // A "3d streaming graphics" resource for the W3D stream; stored without deflating again
    // when the model compresses its stream and sets a vertex precision.
    void postprocessModel(DWFModel* pModel) override;
    // A "2d streaming graphics" resource for the plot's stream; nothing without a stream.
    // DWFUnexpectedException "No current section" unless the current section is a 2D plot.
    void postprocessPlot(DWFPlot* pPlot) override;

    // Forwarded to the writer.
    void setPackageSpecificEncryption(bool bPackageSpecific) { _oWriter.setPackageSpecificEncryption(bPackageSpecific); }
    void addSignatureRequest(DWFSignatureRequest* pRequest) { _oWriter.addSignatureRequest(pRequest); }

private:
    DWF6PackageWriter _oWriter;
    DWFGraphicResource* _pGraphicResource;
};

}  // namespace Parvane
