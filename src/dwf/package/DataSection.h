#pragma once
// DWFDataSection: a section of data without graphics.
#include "dwf/package/Section.h"
#include "dwf/package/reader/SectionDescriptorReader.h"

namespace Parvane {

// Type com.velmora.dwf.Data, descriptor "Data:Section" (version 1.0).
class DWFDataSection : public DWFSection, public DWFDataSectionDescriptorReader {
public:
    static constexpr const char* kType = "com.velmora.dwf.Data";

    class Factory : public DWFSection::Factory {
    public:
        Factory() : DWFSection::Factory(Ostrel::DWFString(kType)) {}
        using DWFSection::Factory::build;
        // DWFMemoryException "Failed to allocate new section".
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };

    // Reading.
    DWFDataSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle, DWFPackageReader* pPackageReader);
    // Publishing: version 1.0.
    DWFDataSection(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID, double nPlotOrder,
                   const DWFSource& rSource);
    ~DWFDataSection() override {}

    using DWFSection::buildInterface;
    // "Data" with the viewer page address. DWFMemoryException "Failed to allocate interface".
    DWFInterface* buildInterface() override;
    using DWFSection::readDescriptor;
    // A null callback reads with the section's own descriptor reader.
    DWFResource* readDescriptor(Ostrel::DWFXMLCallback* pCallback = nullptr) override;
    bool hasDescriptorDocument() const override { return true; }
    // The descriptor (eDescriptor); any other form is the base's.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    const char* provideName(const char* zName) override;
    const char* provideObjectID(const char* zObjectID) override;
    double provideVersion(double nVersion) override;
    double providePlotOrder(double nPlotOrder) override;
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
    DWFResource* provideResource(DWFResource* pResource) override;
    DWFFontResource* provideFontResource(DWFFontResource* pResource) override;
    DWFImageResource* provideImageResource(DWFImageResource* pResource) override;
    DWFContentPresentationResource* provideContentPresentationResource(
        DWFContentPresentationResource* pResource) override;
};

}  // namespace Parvane
