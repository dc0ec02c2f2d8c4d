#pragma once
// The readers of section descriptors: XML callbacks that hand what a descriptor holds to
// their provide operations, which the section kinds override to keep the values.
#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFBookmark;
class DWFFontResource;
class DWFGraphicResource;
class DWFImageResource;
class DWFPackageReader;
class DWFPaper;
class DWFProperty;
class DWFResource;
class DWFUnits;

// The common reader: the package the descriptor comes from and its base provider flags.
// Element handling is added where descriptors are read back; until then nothing is provided.
class DWFSectionDescriptorReader : public Ostrel::DWFXMLCallback {
public:
    enum : unsigned char { eProvideAttributes = 0x01, eProvideElementName = 0x02, eProvideAll = 0xFF };

    explicit DWFSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                        unsigned char nProviderFlags = eProvideAll)
        : _pPackageReader(pPackageReader), _nBaseProviderFlags(nProviderFlags), _pBaseFilter(nullptr) {}
    ~DWFSectionDescriptorReader() override {}

    void notifyStartElement(const char*, const char**) override {}
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}
    virtual bool provideElementName(const char*) { return true; }

    DWFSectionDescriptorReader* getFilter() const { return _pBaseFilter; }
    void setFilter(DWFSectionDescriptorReader* pFilter) { _pBaseFilter = pFilter; }
    DWFPackageReader* descriptorPackageReader() const { return _pPackageReader; }
    unsigned char baseProviderFlags() const { return _nBaseProviderFlags; }

private:
    DWFPackageReader* _pPackageReader;
    unsigned char _nBaseProviderFlags;
    DWFSectionDescriptorReader* _pBaseFilter;
};

// The provide operations every descriptor kind shares; each returns what it receives.
class DWFSectionDescriptorProvider {
public:
    virtual ~DWFSectionDescriptorProvider() {}
    virtual const char* provideName(const char* zName) { return zName; }
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFResource* provideResource(DWFResource* pResource) { return pResource; }
    virtual DWFFontResource* provideFontResource(DWFFontResource* pResource) { return pResource; }
    virtual DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) { return pResource; }
    virtual DWFImageResource* provideImageResource(DWFImageResource* pResource) { return pResource; }
};

class DWFDataSectionDescriptorReader : public DWFSectionDescriptorReader, public DWFSectionDescriptorProvider {
public:
    enum : unsigned int {
        eProvideName = 0x01,
        eProvideVersion = 0x02,
        eProvidePlotOrder = 0x04,
        eProvideObjectID = 0x08,
        eProvideProperties = 0x10,
        eProvideResources = 0x20,
        eProvideResource = 0x40,
        eProvideFontResource = 0x80,
        eProvideImageResource = 0x100,
        eProvideContentPresentationResource = 0x200,
        eProvideAll = 0xFFFFFFFF
    };
    explicit DWFDataSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                            unsigned int nProviderFlags = eProvideAll)
        : DWFSectionDescriptorReader(pPackageReader), _nProviderFlags(nProviderFlags) {}
    virtual const char* provideObjectID(const char* zID) { return zID; }
    virtual double providePlotOrder(double nPlotOrder) { return nPlotOrder; }
    unsigned int providerFlags() const { return _nProviderFlags; }

private:
    unsigned int _nProviderFlags;
};

class DWFEPlotSectionDescriptorReader : public DWFSectionDescriptorReader, public DWFSectionDescriptorProvider {
public:
    enum : unsigned int {
        eProvideName = 0x01,
        eProvideVersion = 0x02,
        eProvidePlotOrder = 0x04,
        eProvideColor = 0x08,
        eProvideObjectID = 0x10,
        eProvidePaper = 0x20,
        eProvideProperties = 0x40,
        eProvideResources = 0x80,
        eProvideResource = 0x100,
        eProvideFontResource = 0x200,
        eProvideGraphicResource = 0x400,
        eProvideImageResource = 0x800,
        eProvideContentPresentationResource = 0x1000,
        eProvideAll = 0xFFFFFFFF
    };
    explicit DWFEPlotSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                             unsigned int nProviderFlags = eProvideAll)
        : DWFSectionDescriptorReader(pPackageReader), _nProviderFlags(nProviderFlags) {}
    virtual const char* provideObjectID(const char* zID) { return zID; }
    virtual double providePlotOrder(double nPlotOrder) { return nPlotOrder; }
    virtual unsigned int provideColor(unsigned int nColor) { return nColor; }
    virtual DWFPaper* providePaper(DWFPaper* pPaper) { return pPaper; }
    unsigned int providerFlags() const { return _nProviderFlags; }

private:
    unsigned int _nProviderFlags;
};

class DWFEModelSectionDescriptorReader : public DWFSectionDescriptorReader, public DWFSectionDescriptorProvider {
public:
    enum : unsigned int {
        eProvideName = 0x01,
        eProvideVersion = 0x02,
        eProvidePlotOrder = 0x04,
        eProvideProperties = 0x10,
        eProvideResources = 0x20,
        eProvideUnits = 0x40,
        eProvideResource = 0x80,
        eProvideFontResource = 0x100,
        eProvideGraphicResource = 0x200,
        eProvideImageResource = 0x400,
        eProvideContentPresentationResource = 0x1000,
        eProvideAll = 0xFFFFFFFF
    };
    explicit DWFEModelSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                              unsigned int nProviderFlags = eProvideAll)
        : DWFSectionDescriptorReader(pPackageReader), _nProviderFlags(nProviderFlags) {}
    virtual double providePlotOrder(double nPlotOrder) { return nPlotOrder; }
    virtual DWFUnits* provideUnits(DWFUnits* pUnits) { return pUnits; }
    unsigned int providerFlags() const { return _nProviderFlags; }

private:
    unsigned int _nProviderFlags;
};

class DWFGlobalSectionDescriptorReader : public DWFSectionDescriptorReader, public DWFSectionDescriptorProvider {
public:
    enum : unsigned int {
        eProvideName = 0x01,
        eProvideVersion = 0x02,
        eProvideProperties = 0x10,
        eProvideResources = 0x20,
        eProvideBookmark = 0x40,
        eProvideResource = 0x80,
        eProvideFontResource = 0x100,
        eProvideGraphicResource = 0x200,
        eProvideImageResource = 0x400,
        eProvideAll = 0xFFFFFFFF
    };
    explicit DWFGlobalSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                              unsigned int nProviderFlags = eProvideAll)
        : DWFSectionDescriptorReader(pPackageReader), _nProviderFlags(nProviderFlags) {}
    virtual DWFBookmark* provideBookmark(DWFBookmark* pBookmark) { return pBookmark; }
    unsigned int providerFlags() const { return _nProviderFlags; }

private:
    unsigned int _nProviderFlags;
};

}  // namespace Parvane
