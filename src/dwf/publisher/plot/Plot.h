#pragma once
// DWFPlot: a publishable 2D plot carrying a W2D stream supplied by the caller.
#include <vector>

#include "dwf/package/Paper.h"
#include "dwf/publisher/PublishableSection.h"

namespace Parvane {

class DWFEmbeddedFont;

// The 2D counterpart of the model: a section of type "com.velmora.dwf.ePlot" (version 1.21)
// whose graphic is the attached W2D stream, placed by its paper, transform, extents and clip,
// with extra resources and embedded fonts (both owned, in the order added).
class DWFPlot : public DWFPublishableSection {
public:
    static constexpr const char* kType = "com.velmora.dwf.ePlot";

    DWFPlot(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zSourceProvider = Ostrel::DWFString(),
            const Ostrel::DWFString& zSourceObjectID = Ostrel::DWFString(),
            const Ostrel::DWFString& zSourceHRef = Ostrel::DWFString(),
            const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    // Deletes the fonts, the resources and an owned stream.
    ~DWFPlot() override;

    // Copies the paper; takes the transform (16 numbers) when given and appends four extents
    // and four clip values when given.
    virtual void configure(const DWFPaper& rPaper, const double* pTransform = nullptr,
                           const double* pExtents = nullptr, const double* pClip = nullptr);
    // Attaches the W2D stream (an owned stream attached before is deleted).
    // DWFInvalidArgumentException "No stream provided" for null.
    virtual void attach(Ostrel::DWFInputStream* pStream, bool bOwnStream);
    // Whether a stream is attached.
    bool hasInputStream() const { return _pStream != nullptr; }

    // A new stream over the attached one, read from its start (the caller deletes it), or
    // null without a stream.
    Ostrel::DWFInputStream* getInputStream() override;
    const Ostrel::DWFString& getMIMEType() override { return _zMIMEType; }
    double getVersion() const override { return static_cast<double>(1.21f); }

    const DWFPaper& getPaper() const { return _oPaper; }
    // Copies the 16 numbers of the transform into anTransform.
    void getTransform(double* anTransform) const;
    void getExtents(std::vector<double>& rExtents) const { rExtents = _oExtents; }
    void getClip(std::vector<double>& rClip) const { rClip = _oClip; }

    // Takes the font over.
    void embedFont(DWFEmbeddedFont* pFont) override;
    // Takes the resource over.
    void addResource(DWFPublishableResource* pResource) override;
    using DWFPublishableSection::addResource;
    ResourceIterator* getResources() override;

    // Preprocess, the embedded fonts to the publisher's font visitor, postprocess.
    void publish(DWFPublisher& rPublisher) override;

private:
    Ostrel::DWFString _zMIMEType;
    DWFPaper _oPaper;
    double _adTransform[16];
    std::vector<double> _oExtents;
    std::vector<double> _oClip;
    Ostrel::DWFInputStream* _pStream;
    bool _bOwnStream;
    std::vector<DWFEmbeddedFont*> _oFonts;
    std::vector<DWFPublishableResource*> _oResources;
};

}  // namespace Parvane
