#pragma once
// DWFManifestReader: the XML callback of a package's manifest, handing what it reads to its
// provide operations, which the manifest overrides to keep the values.
#include <memory>

#include "dwf/package/reader/XMLElementBuilder.h"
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

// Recognises the manifest's elements, has the element builder (and, for sections, the
// package reader's section builder) make the objects, and hands each to a provide operation
// once it is complete; from that call on it belongs to the receiver. The manifest is outside
// input: what the reader still holds when a callback raises is deleted and the reader goes
// back to its start state, which it also does at the start of every document.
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

    explicit DWFManifestReader(DWFPackageReader* pPackageReader = nullptr, unsigned char nProviderFlags = eProvideAll);
    // Deletes what a failed document left unhanded. Never throws.
    ~DWFManifestReader() override;

    DWFManifestReader(const DWFManifestReader&) = delete;
    DWFManifestReader& operator=(const DWFManifestReader&) = delete;

    // A "Section" needs the package reader's section builder: DWFNullPointerException
    // "No section builder to build the section" without one.
    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Each returns what it receives (a filter may return another value or object).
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
    // The filter (not owned) sees every value and object first; what it returns is passed on.
    void setFilter(DWFManifestReader* pFilter) { _pFilter = pFilter; }
    DWFPackageReader* manifestPackageReader() const { return _pPackageReader; }
    unsigned char providerFlags() const { return _nProviderFlags; }

    // The builder that makes what the reader meets: the reader's own unless another was set.
    // Null restores the own.
    void setElementBuilder(DWFXMLElementBuilder* pBuilder) {
        _pElementBuilder = pBuilder != nullptr ? pBuilder : &_oElementBuilder;
    }

    // Back to the start state; what was read but not handed over is deleted. A reader whose
    // document the parser gave up on (malformed XML) needs it before it reads another.
    void resetReader() noexcept;

private:
    void _startElement(const char* zLocal, const char** ppAttributeList);
    void _endElement();
    void _releaseCurrent() noexcept;

    DWFPackageReader* _pPackageReader;
    DWFXMLElementBuilder _oElementBuilder;
    DWFXMLElementBuilder* _pElementBuilder;
    unsigned char _nInitialFlags;
    unsigned char _nProviderFlags;
    unsigned char _nMode;
    // The element being read, owned until provided; one at a time.
    std::unique_ptr<DWFDependency> _pDependency;
    std::unique_ptr<DWFInterface> _pInterface;
    std::unique_ptr<DWFProperty> _pProperty;
    std::unique_ptr<DWFSection> _pSection;
    std::unique_ptr<DWFContent> _pContent;
    std::unique_ptr<DWFManifestPresentations> _pPresentations;
    DWFManifestReader* _pFilter;
};

}  // namespace Parvane
