#pragma once
// The readers of section descriptors: XML callbacks that hand what a descriptor holds to
// their provide operations, which the section kinds override to keep the values.
#include <memory>
#include <vector>

#include "dwf/package/reader/XMLElementBuilder.h"
#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFBookmark;
class DWFContentPresentationResource;
class DWFCoordinateSystem;
class DWFFontResource;
class DWFGraphicResource;
class DWFImageResource;
class DWFPackageReader;
class DWFPaper;
class DWFProperty;
class DWFResource;
class DWFUnits;

// The common reader: the package the descriptor comes from, its base provider flags, the
// element builder in use and the walk through a descriptor that every kind shares.
//
// A descriptor is outside input. The reader keeps nothing itself: each value or object goes
// to a provide operation the moment it is complete, and from that call on it belongs to the
// receiver. What the reader still holds when a callback raises (a resource not yet ended, a
// bookmark tree not yet closed) is deleted and the reader goes back to its start state; it
// does the same at the start of every document, so a document the parser gave up on does
// not spoil the next.
class DWFSectionDescriptorReader : public Ostrel::DWFXMLCallback {
public:
    enum : unsigned char { eProvideAttributes = 0x01, eProvideElementName = 0x02, eProvideAll = 0xFF };

    explicit DWFSectionDescriptorReader(DWFPackageReader* pPackageReader = nullptr,
                                        unsigned char nProviderFlags = eProvideAll);
    // Deletes what a failed document left unhanded. Never throws.
    ~DWFSectionDescriptorReader() override;

    DWFSectionDescriptorReader(const DWFSectionDescriptorReader&) = delete;
    DWFSectionDescriptorReader& operator=(const DWFSectionDescriptorReader&) = delete;

    // At the root only: its name goes to provideElementName (when the base filter agrees),
    // its attributes to _provideAttributes.
    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}
    virtual bool provideElementName(const char*) { return true; }

    DWFSectionDescriptorReader* getFilter() const { return _pBaseFilter; }
    // The filter (not owned) that sees the root element's name first.
    void setFilter(DWFSectionDescriptorReader* pFilter) { _pBaseFilter = pFilter; }
    DWFPackageReader* descriptorPackageReader() const { return _pPackageReader; }
    unsigned char baseProviderFlags() const { return _nBaseProviderFlags; }

    // The builder that makes what the reader meets: the reader's own unless another was set
    // (a section sets its own, so that its builder overrides apply). Null restores the own.
    void setElementBuilder(DWFXMLElementBuilder* pBuilder) {
        _pElementBuilder = pBuilder != nullptr ? pBuilder : &_oElementBuilder;
    }
    DWFXMLElementBuilder& elementBuilder() const { return *_pElementBuilder; }

    // The value of the attribute named exactly zName, or empty when absent.
    static Ostrel::DWFString findAttributeValue(const char** ppAttributeList, const char* zName);

    // Back to the start state; what was read but not handed over is deleted. A reader whose
    // document the parser gave up on (malformed XML) needs it before it reads another; a
    // section's _parseDescriptor does so.
    void resetReader() noexcept;

protected:
    virtual void _provideAttributes(const char**) {}

    // What a descriptor can hold; each kind says which of them it reads and under which of
    // its provider flags (0: never).
    enum teItem {
        kName,
        kVersion,
        kPlotOrder,
        kObjectID,
        kColor,
        kProperties,
        kResources,
        kPaper,
        kUnits,
        kBookmark,
        kResource,
        kFontResource,
        kGraphicResource,
        kImageResource,
        kContentPresentationResource,
        kItemCount
    };
    struct tKind {
        const char* zRoot;
        const char* azPrefixes[5];  // the prefixes taken off names, ended by null
        unsigned int anFlags[kItemCount];
        unsigned int nRootAttributeFlags;  // the root attributes are looked at under these
        bool bSectionContent;              // a "content definition" resource is a section content resource
        bool bRelationships;
        bool bCoordinateSystems;
    };

    // The kind's walk; each kind calls these from its callbacks with its own table and flags.
    void _startKindElement(const tKind& rKind, unsigned int& rFlags, unsigned int nInitialFlags, const char* zName,
                           const char** ppAttributeList);
    void _endKindElement(const tKind& rKind, unsigned int& rFlags, unsigned int nInitialFlags, const char* zName);
    void _readRootAttributes(const tKind& rKind, unsigned int nFlags, const char** ppAttributeList);

    // Each kind passes these on, through its filter, to its provide operations. Objects
    // belong to the kind from the call on; the defaults delete them.
    virtual void _deliverText(teItem, const char*) {}
    virtual void _deliverNumber(teItem, double) {}
    virtual void _deliverColor(unsigned int) {}
    virtual void _deliverPaper(DWFPaper* pPaper);
    virtual void _deliverUnits(DWFUnits* pUnits);
    virtual void _deliverProperty(DWFProperty* pProperty);
    virtual void _deliverResource(teItem, DWFResource* pResource);
    virtual void _deliverBookmark(DWFBookmark* pBookmark);

    // The kind's provider flags as set at construction, for the reset.
    virtual void _restoreKindFlags() {}

private:
    void _startElement(const tKind& rKind, unsigned int& rFlags, const char* zLocal, const char** ppAttributeList);
    void _startResource(const tKind& rKind, unsigned int nFlags, const char* zLocal, const char** ppAttributeList);
    void _startInsideResource(const tKind& rKind, const char* zLocal, const char** ppAttributeList);
    void _startBookmark(const char** ppAttributeList);
    void _endElement(const tKind& rKind, unsigned int& rFlags, unsigned int nInitialFlags);

    enum teMode { eModeNone, eModeProperties, eModeResources, eModeBookmarks };

    DWFXMLElementBuilder _oElementBuilder;
    DWFXMLElementBuilder* _pElementBuilder;
    DWFPackageReader* _pPackageReader;
    unsigned char _nBaseProviderFlags;
    DWFSectionDescriptorReader* _pBaseFilter;

    teMode _eMode;
    std::unique_ptr<DWFResource> _pCurrentResource;
    teItem _eCurrentResourceItem;
    DWFCoordinateSystem* _pCurrentCoordinateSystem;  // held by the current resource
    // The open bookmarks, one per level; the bottom one (the root) is owned here until it is
    // provided, the others by their parents.
    std::vector<DWFBookmark*> _oBookmarks;
};

class DWFDataSectionDescriptorReader : public DWFSectionDescriptorReader {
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
                                            unsigned int nProviderFlags = eProvideAll);

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;

    virtual const char* provideName(const char* zName) { return zName; }
    virtual const char* provideObjectID(const char* zID) { return zID; }
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual double providePlotOrder(double nPlotOrder) { return nPlotOrder; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFResource* provideResource(DWFResource* pResource) { return pResource; }
    virtual DWFFontResource* provideFontResource(DWFFontResource* pResource) { return pResource; }
    virtual DWFImageResource* provideImageResource(DWFImageResource* pResource) { return pResource; }
    virtual DWFContentPresentationResource* provideContentPresentationResource(
        DWFContentPresentationResource* pResource) {
        return pResource;
    }

    DWFDataSectionDescriptorReader* getFilter() const { return _pFilter; }
    // The filter (not owned) sees every value first; what it returns is passed on.
    void setFilter(DWFDataSectionDescriptorReader* pFilter) { _pFilter = pFilter; }
    unsigned int providerFlags() const { return _nProviderFlags; }

protected:
    void _provideAttributes(const char** ppAttributeList) override;
    void _deliverText(teItem eItem, const char* zValue) override;
    void _deliverNumber(teItem eItem, double nValue) override;
    void _deliverProperty(DWFProperty* pProperty) override;
    void _deliverResource(teItem eItem, DWFResource* pResource) override;
    void _restoreKindFlags() override { _nProviderFlags = _nInitialFlags; }

private:
    static const tKind _kKind;
    unsigned int _nInitialFlags;
    unsigned int _nProviderFlags;
    DWFDataSectionDescriptorReader* _pFilter;
};

class DWFEPlotSectionDescriptorReader : public DWFSectionDescriptorReader {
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
                                             unsigned int nProviderFlags = eProvideAll);

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;

    virtual const char* provideName(const char* zName) { return zName; }
    virtual const char* provideObjectID(const char* zID) { return zID; }
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual double providePlotOrder(double nPlotOrder) { return nPlotOrder; }
    // 0x00RRGGBB.
    virtual unsigned int provideColor(unsigned int nColor) { return nColor; }
    virtual DWFPaper* providePaper(DWFPaper* pPaper) { return pPaper; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFResource* provideResource(DWFResource* pResource) { return pResource; }
    virtual DWFFontResource* provideFontResource(DWFFontResource* pResource) { return pResource; }
    virtual DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) { return pResource; }
    virtual DWFImageResource* provideImageResource(DWFImageResource* pResource) { return pResource; }
    virtual DWFContentPresentationResource* provideContentPresentationResource(
        DWFContentPresentationResource* pResource) {
        return pResource;
    }

    DWFEPlotSectionDescriptorReader* getFilter() const { return _pFilter; }
    void setFilter(DWFEPlotSectionDescriptorReader* pFilter) { _pFilter = pFilter; }
    unsigned int providerFlags() const { return _nProviderFlags; }

protected:
    void _provideAttributes(const char** ppAttributeList) override;
    void _deliverText(teItem eItem, const char* zValue) override;
    void _deliverNumber(teItem eItem, double nValue) override;
    void _deliverColor(unsigned int nColor) override;
    void _deliverPaper(DWFPaper* pPaper) override;
    void _deliverProperty(DWFProperty* pProperty) override;
    void _deliverResource(teItem eItem, DWFResource* pResource) override;
    void _restoreKindFlags() override { _nProviderFlags = _nInitialFlags; }

private:
    static const tKind _kKind;
    unsigned int _nInitialFlags;
    unsigned int _nProviderFlags;
    DWFEPlotSectionDescriptorReader* _pFilter;
};

class DWFEModelSectionDescriptorReader : public DWFSectionDescriptorReader {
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
                                              unsigned int nProviderFlags = eProvideAll);

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;

    virtual const char* provideName(const char* zName) { return zName; }
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual double providePlotOrder(double nPlotOrder) { return nPlotOrder; }
    virtual DWFUnits* provideUnits(DWFUnits* pUnits) { return pUnits; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFResource* provideResource(DWFResource* pResource) { return pResource; }
    virtual DWFFontResource* provideFontResource(DWFFontResource* pResource) { return pResource; }
    virtual DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) { return pResource; }
    virtual DWFImageResource* provideImageResource(DWFImageResource* pResource) { return pResource; }
    virtual DWFContentPresentationResource* provideContentPresentationResource(
        DWFContentPresentationResource* pResource) {
        return pResource;
    }

    DWFEModelSectionDescriptorReader* getFilter() const { return _pFilter; }
    void setFilter(DWFEModelSectionDescriptorReader* pFilter) { _pFilter = pFilter; }
    unsigned int providerFlags() const { return _nProviderFlags; }

protected:
    void _provideAttributes(const char** ppAttributeList) override;
    void _deliverText(teItem eItem, const char* zValue) override;
    void _deliverNumber(teItem eItem, double nValue) override;
    void _deliverUnits(DWFUnits* pUnits) override;
    void _deliverProperty(DWFProperty* pProperty) override;
    void _deliverResource(teItem eItem, DWFResource* pResource) override;
    void _restoreKindFlags() override { _nProviderFlags = _nInitialFlags; }

private:
    static const tKind _kKind;
    unsigned int _nInitialFlags;
    unsigned int _nProviderFlags;
    DWFEModelSectionDescriptorReader* _pFilter;
};

class DWFGlobalSectionDescriptorReader : public DWFSectionDescriptorReader {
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
                                              unsigned int nProviderFlags = eProvideAll);

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;

    virtual const char* provideName(const char* zName) { return zName; }
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFResource* provideResource(DWFResource* pResource) { return pResource; }
    virtual DWFFontResource* provideFontResource(DWFFontResource* pResource) { return pResource; }
    virtual DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) { return pResource; }
    virtual DWFImageResource* provideImageResource(DWFImageResource* pResource) { return pResource; }
    // The root of a bookmark tree.
    virtual DWFBookmark* provideBookmark(DWFBookmark* pBookmark) { return pBookmark; }

    DWFGlobalSectionDescriptorReader* getFilter() const { return _pFilter; }
    void setFilter(DWFGlobalSectionDescriptorReader* pFilter) { _pFilter = pFilter; }
    unsigned int providerFlags() const { return _nProviderFlags; }

protected:
    void _provideAttributes(const char** ppAttributeList) override;
    void _deliverText(teItem eItem, const char* zValue) override;
    void _deliverNumber(teItem eItem, double nValue) override;
    void _deliverProperty(DWFProperty* pProperty) override;
    void _deliverResource(teItem eItem, DWFResource* pResource) override;
    void _deliverBookmark(DWFBookmark* pBookmark) override;
    void _restoreKindFlags() override { _nProviderFlags = _nInitialFlags; }

private:
    static const tKind _kKind;
    unsigned int _nInitialFlags;
    unsigned int _nProviderFlags;
    DWFGlobalSectionDescriptorReader* _pFilter;
};

}  // namespace Parvane
