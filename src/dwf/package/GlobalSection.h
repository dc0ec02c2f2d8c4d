#pragma once
// DWFGlobalSection and its two kinds: what applies to every plot page or every model space.
#include "dwf/package/Section.h"
#include "dwf/package/reader/SectionDescriptorReader.h"

namespace Parvane {

class DWFBookmark;

// Shared resources, shared properties and a bookmark tree. The plain class has no descriptor
// root of its own, so it refuses to write a descriptor (a member of several roots would not
// be XML); the two kinds write "Global".
class DWFGlobalSection : public DWFSection, public DWFGlobalSectionDescriptorReader {
public:
    class Factory : public DWFSection::Factory {
    public:
        explicit Factory(const Ostrel::DWFString& zType) : DWFSection::Factory(zType) {}
    };

    // Reading.
    DWFGlobalSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                     DWFPackageReader* pPackageReader);
    // Publishing: no object id, plot order -1, the given name kept.
    DWFGlobalSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                     double nVersion, const DWFSource& rSource);
    // Deletes the bookmark tree.
    ~DWFGlobalSection() override;

    using DWFSection::readDescriptor;
    DWFResource* readDescriptor(Ostrel::DWFXMLCallback* pCallback = nullptr) override;
    bool hasDescriptorDocument() const override { return true; }
    // The descriptor form: DWFIllegalStateException for the plain class; other forms are the base's.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    DWFBookmark* bookmark() const { return _pBookmark; }
    // Takes pBookmark (owned), deleting the previous tree.
    void setBookmark(DWFBookmark* pBookmark);

    const char* provideName(const char* zName) override;
    double provideVersion(double nVersion) override;
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
    DWFResource* provideResource(DWFResource* pResource) override;
    DWFFontResource* provideFontResource(DWFFontResource* pResource) override;
    DWFGraphicResource* provideGraphicResource(DWFGraphicResource* pResource) override;
    DWFImageResource* provideImageResource(DWFImageResource* pResource) override;
    DWFBookmark* provideBookmark(DWFBookmark* pBookmark) override;

protected:
    // Writes the "Global" descriptor under zPrefixName ("ePlot" or "eModel") and nOwnFlags.
    void _serializeGlobal(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nOwnFlags, const char* zPrefixName);

private:
    DWFBookmark* _pBookmark;
};

class DWFEPlotGlobalSection : public DWFGlobalSection {
public:
    static constexpr const char* kType = "com.velmora.dwf.ePlotGlobal";
    class Factory : public DWFSection::Factory {
    public:
        Factory() : DWFSection::Factory(Ostrel::DWFString(kType)) {}
        using DWFSection::Factory::build;
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };
    DWFEPlotGlobalSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader);
    // Publishing, version 1.0.
    DWFEPlotGlobalSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle, const DWFSource& rSource);
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
};

class DWFEModelGlobalSection : public DWFGlobalSection {
public:
    static constexpr const char* kType = "com.velmora.dwf.eModelGlobal";
    class Factory : public DWFSection::Factory {
    public:
        Factory() : DWFSection::Factory(Ostrel::DWFString(kType)) {}
        using DWFSection::Factory::build;
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };
    DWFEModelGlobalSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                           DWFPackageReader* pPackageReader);
    // Publishing, version 1.0.
    DWFEModelGlobalSection(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle, const DWFSource& rSource);
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
};

}  // namespace Parvane
