#pragma once
// DWFImageResource: a graphic resource whose part is a raster image.
#include <cstdint>

#include "dwf/package/GraphicResource.h"

namespace Parvane {

// A graphic resource with the colour depth, scan data and the extents of the image before
// scanning.
class DWFImageResource : public DWFGraphicResource {
public:
    explicit DWFImageResource(DWFPackageReader* pPackageReader);
    DWFImageResource(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zRole, const Ostrel::DWFString& zMIME,
                     const Ostrel::DWFString& zAuthor = Ostrel::DWFString(),
                     const Ostrel::DWFString& zDescription = Ostrel::DWFString(),
                     const Ostrel::DWFString& zCreationTime = Ostrel::DWFString(),
                     const Ostrel::DWFString& zModificationTime = Ostrel::DWFString());
    ~DWFImageResource() override {}

    using DWFGraphicResource::parseAttributeList;
    // The graphic attributes, then "invertColors", "scanned", "colorDepth" (kept in 8 bits),
    // "scannedResolution", "originalExtents".
    void parseAttributeList(const char** ppAttributeList) override;
    // Writes an "ImageResource" element in the descriptor form, else as a resource.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // pOriginalExtents (4 numbers) may be null to leave them as they are.
    void configureImage(std::uint8_t nColorDepth, bool bInvertColors, bool bScanned, std::int32_t nScannedResolution,
                        const double* pOriginalExtents);

    bool scanned() const { return _bScanned; }
    bool invertColors() const { return _bInvertColors; }
    std::uint8_t colorDepth() const { return _nColorDepth; }
    std::int32_t scannedResolution() const { return _nScannedResolution; }
    const double* originalExtents() const { return _adOriginalExtents; }

private:
    bool _bScanned;
    bool _bInvertColors;
    std::uint8_t _nColorDepth;
    std::int32_t _nScannedResolution;
    double _adOriginalExtents[4];
};

}  // namespace Parvane
