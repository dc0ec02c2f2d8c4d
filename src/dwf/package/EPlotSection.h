#pragma once
// DWFEPlotSection: a 2D plot page.
#include <cstdint>

#include "dwf/package/Section.h"
#include "dwf/package/reader/SectionDescriptorReader.h"

namespace Parvane {

class DWFPaper;

// Type com.velmora.dwf.ePlot, descriptor "ePlot:Page" (version 1.21, written "1.2"), with a
// page colour and an optional paper.
class DWFEPlotSection : public DWFSection, public DWFEPlotSectionDescriptorReader {
public:
    static constexpr const char* kType = "com.velmora.dwf.ePlot";

    class Factory : public DWFSection::Factory {
    public:
        Factory() : DWFSection::Factory(Ostrel::DWFString(kType)) {}
        using DWFSection::Factory::build;
        // DWFMemoryException "Failed to allocate new section".
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };

    // Reading: colour 0, no paper.
    DWFEPlotSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle, DWFPackageReader* pPackageReader);
    // Publishing: version 1.21; nColor is 0x00RRGGBB; the paper (may be null) is copied.
    DWFEPlotSection(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID, double nPlotOrder,
                    const DWFSource& rSource, std::uint32_t nColor, const DWFPaper* pPaper = nullptr);
    DWFEPlotSection(const DWFEPlotSection&) = delete;
    DWFEPlotSection& operator=(const DWFEPlotSection&) = delete;
    // Deletes the paper.
    ~DWFEPlotSection() override;

    using DWFSection::buildInterface;
    // "ePlot" with the viewer page address. DWFMemoryException "Failed to allocate interface".
    DWFInterface* buildInterface() override;
    using DWFSection::readDescriptor;
    // A null callback reads with the section's own descriptor reader.
    DWFResource* readDescriptor(Ostrel::DWFXMLCallback* pCallback = nullptr) override;
    bool hasDescriptorDocument() const override { return true; }
    // The descriptor (eDescriptor); any other form is the base's.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // Keeps a copy of pPaper (none for null), deleting the current one.
    virtual void setPaper(const DWFPaper* pPaper);
    const DWFPaper* paper() const { return _pPaper; }
    std::uint32_t color() const { return _nColor; }

    const char* provideName(const char* zName) override;
    const char* provideObjectID(const char* zObjectID) override;
    double provideVersion(double nVersion) override;
    double providePlotOrder(double nPlotOrder) override;
    unsigned int provideColor(unsigned int nColor) override;
    // The section keeps the paper (owned).
    DWFPaper* providePaper(DWFPaper* pPaper) override;
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
    DWFResource* provideResource(DWFResource* pResource) override;
    DWFFontResource* provideFontResource(DWFFontResource* pResource) override;
    DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) override;
    DWFImageResource* provideImageResource(DWFImageResource* pResource) override;
    DWFContentPresentationResource* provideContentPresentationResource(
        DWFContentPresentationResource* pResource) override;

private:
    std::uint32_t _nColor;
    DWFPaper* _pPaper;
};

}  // namespace Parvane
