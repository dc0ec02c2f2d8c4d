#pragma once
// DWFSignatureSection: the section that holds a package's signature documents, with the
// reader of its descriptor.
#include "dwf/package/Section.h"
#include "dwf/package/reader/SectionDescriptorReader.h"

namespace Parvane {

class DWFSignature;
class DWFSignatureResource;

// Reads a signatures descriptor ("Section" with its properties, resources and signature
// resources) and hands each value, through the filter, to its provide operation.
class DWFSignatureSectionDescriptorReader : public DWFSectionDescriptorReader {
public:
    enum : unsigned int {
        eProvideName = 0x01,
        eProvideVersion = 0x02,
        eProvideObjectID = 0x04,
        eProvideProperties = 0x10,
        eProvideResources = 0x20,
        eProvideResource = 0x40,
        eProvideSignatureResource = 0x80,
        eProvideAll = 0xFFFFFFFF
    };

    explicit DWFSignatureSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                                 unsigned int nProviderFlags = eProvideAll);
    ~DWFSignatureSectionDescriptorReader() override;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;

    // Each returns what it receives. The property and resource ones return what they did
    // not take over (none when kept); the reader deletes that.
    virtual const char* provideName(const char* zName) { return zName; }
    virtual const char* provideObjectID(const char* zObjectID) { return zObjectID; }
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFResource* provideResource(DWFResource* pResource) { return pResource; }
    virtual DWFSignatureResource* provideSignatureResource(DWFSignatureResource* pResource) { return pResource; }

    // Not owned.
    void setSignatureFilter(DWFSignatureSectionDescriptorReader* pFilter) { _pFilter = pFilter; }

private:
    enum teMode { eNone, eProperties, eResources };

    unsigned int _nProviderFlags;
    teMode _eMode;
    DWFResource* _pCurrentResource;
    DWFSignatureSectionDescriptorReader* _pFilter;
};

class DWFSignatureSection : public DWFSection, public DWFSignatureSectionDescriptorReader {
public:
    static constexpr const char* kType = "com.velmora.dwf.signatures";

    class Factory : public DWFSection::Factory {
    public:
        Factory() : DWFSection::Factory(Ostrel::DWFString(kType)) {}
        using DWFSection::Factory::build;
        // DWFMemoryException "Failed to allocate new section".
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };

    // Reading.
    DWFSignatureSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                        DWFPackageReader* pPackageReader);
    // Publishing: version 1.0.
    DWFSignatureSection(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID, double nPlotOrder,
                        const DWFSource& rSource);
    ~DWFSignatureSection() override {}

    using DWFSection::buildInterface;
    // "Signatures" with the viewer page address. DWFMemoryException "Failed to allocate interface".
    DWFInterface* buildInterface() override;
    using DWFSection::readDescriptor;
    // A null callback reads with the section's own descriptor reader.
    DWFResource* readDescriptor(Ostrel::DWFXMLCallback* pCallback = nullptr) override;
    // A new signature read from a resource of role "signature" (the caller owns it), or none
    // for a resource of another role.
    DWFSignature* readSignature(DWFResource* pResource, DWFSignature* pFilter = nullptr);
    bool hasDescriptorDocument() const override { return true; }
    // The descriptor (eDescriptor); any other form is the base's.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    const char* provideName(const char* zName) override;
    const char* provideObjectID(const char* zObjectID) override;
    double provideVersion(double nVersion) override;
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
    DWFResource* provideResource(DWFResource* pResource) override;
    DWFSignatureResource* provideSignatureResource(DWFSignatureResource* pResource) override;

private:
    void _setSignatureBehavior();
};

}  // namespace Parvane
