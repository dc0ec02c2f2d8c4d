#pragma once
// DWFEModelSection: a 3D model space.
#include "dwf/package/Section.h"
#include "dwf/package/reader/SectionDescriptorReader.h"

namespace Parvane {

class DWFUnits;

// Type com.velmora.dwf.eModel, descriptor "eModel:Space" (version 1.0 as written), with
// optional units.
class DWFEModelSection : public DWFSection, public DWFEModelSectionDescriptorReader {
public:
    static constexpr const char* kType = "com.velmora.dwf.eModel";

    class Factory : public DWFSection::Factory {
    public:
        Factory() : DWFSection::Factory(Ostrel::DWFString(kType)) {}
        using DWFSection::Factory::build;
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };

    // Reading: no units.
    DWFEModelSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle, DWFPackageReader* pPackageReader);
    // Publishing: version 1.01; the units (may be null) are copied.
    DWFEModelSection(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID, double nPlotOrder,
                     const DWFSource& rSource, const DWFUnits* pUnits = nullptr);
    ~DWFEModelSection() override;

    using DWFSection::buildInterface;
    DWFInterface* buildInterface() override;
    using DWFSection::readDescriptor;
    // A null callback reads with the section's own descriptor reader.
    DWFResource* readDescriptor(Ostrel::DWFXMLCallback* pCallback = nullptr) override;
    bool hasDescriptorDocument() const override { return true; }
    // The descriptor (eDescriptor); any other form is the base's.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    const DWFUnits* units() const { return _pUnits; }

    const char* provideName(const char* zName) override;
    double provideVersion(double nVersion) override;
    double providePlotOrder(double nPlotOrder) override;
    DWFUnits* provideUnits(DWFUnits* pUnits) override;
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
    DWFResource* provideResource(DWFResource* pResource) override;
    DWFFontResource* provideFontResource(DWFFontResource* pResource) override;
    DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) override;
    DWFImageResource* provideImageResource(DWFImageResource* pResource) override;
    DWFContentPresentationResource* provideContentPresentationResource(
        DWFContentPresentationResource* pResource) override;

private:
    DWFUnits* _pUnits;
};

}  // namespace Parvane
