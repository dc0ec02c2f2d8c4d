#pragma once
// DWFManifestReader: the XML callback of a package's manifest, handing what it reads to its
// provide operations, which the manifest overrides to keep the values.
#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFContent;
class DWFDependency;
class DWFInterface;
class DWFManifestPresentations;
class DWFPackageReader;
class DWFProperty;
class DWFSection;

// Element handling is added where manifests are read back; until then nothing is provided.
class DWFManifestReader : public Ostrel::DWFXMLCallback {
public:
    // Provider flags; a set bit enables the item.
    enum : unsigned char {
        eProvideVersion = 0x01,
        eProvideObjectID = 0x02,
        eProvideDependencies = 0x04,
        eProvideInterfaces = 0x08,
        eProvideProperties = 0x10,
        eProvideSections = 0x20,
        eProvideContents = 0x40,
        eProvidePresentations = 0x80,
        eProvideAll = 0xFF
    };

    explicit DWFManifestReader(DWFPackageReader* pPackageReader = nullptr, unsigned char nProviderFlags = eProvideAll)
        : _pPackageReader(pPackageReader), _nProviderFlags(nProviderFlags), _pFilter(nullptr) {}
    ~DWFManifestReader() override {}

    void notifyStartElement(const char*, const char**) override {}
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Each returns what it receives.
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual const char* provideObjectID(const char* zObjectID) { return zObjectID; }
    virtual DWFDependency* provideDependency(DWFDependency* pDependency) { return pDependency; }
    virtual DWFInterface* provideInterface(DWFInterface* pInterface) { return pInterface; }
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }
    virtual DWFSection* provideSection(DWFSection* pSection) { return pSection; }
    virtual DWFContent* provideContent(DWFContent* pContent) { return pContent; }
    virtual DWFManifestPresentations* providePresentations(DWFManifestPresentations* pPresentations) {
        return pPresentations;
    }

    DWFManifestReader* getFilter() const { return _pFilter; }
    void setFilter(DWFManifestReader* pFilter) { _pFilter = pFilter; }
    DWFPackageReader* manifestPackageReader() const { return _pPackageReader; }
    unsigned char providerFlags() const { return _nProviderFlags; }

private:
    DWFPackageReader* _pPackageReader;
    unsigned char _nProviderFlags;
    DWFManifestReader* _pFilter;
};

}  // namespace Parvane
