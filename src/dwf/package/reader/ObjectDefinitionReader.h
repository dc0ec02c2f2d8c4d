#pragma once
// DWFObjectDefinitionReader: the XML callback of object definition documents.
#include <vector>

#include "dwf/package/reader/XMLElementBuilder.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFDefinedObject;
class DWFDefinedObjectInstance;
class DWFPackageReader;
class DWFProperty;

// Reads the shared property sets, defined objects and instances of an object definition
// document and hands each to a hook; it keeps nothing itself. Documents come from packages
// being opened, so they are untrusted: whatever is malformed ends in an exception or is
// skipped, and the reader is back at its start state before and after every document, so
// that it reads the next one correctly even after a failure.
class DWFObjectDefinitionReader : public Ostrel::DWFXMLCallback {
public:
    enum : unsigned char {
        eProvideVersion = 0x01,
        eProvidePropertySets = 0x02,
        eProvideObjects = 0x04,
        eProvideInstances = 0x08,
        eProvideAll = 0xFF
    };

    explicit DWFObjectDefinitionReader(DWFPackageReader* pPackageReader = nullptr,
                                       unsigned char nProviderFlags = eProvideAll);
    // Deletes what a failed document left unhanded. Never throws.
    ~DWFObjectDefinitionReader() override;

    DWFObjectDefinitionReader* getFilter() const { return _pFilter; }
    // The filter (not owned) sees every version, set, object and instance first; what it
    // returns for a version, object or instance is what this reader's hook receives.
    void setFilter(DWFObjectDefinitionReader* pFilter) { _pFilter = pFilter; }
    DWFPackageReader* getPackageReader() const { return _pPackageReader; }

    // Parses one document from rStream into this reader (with a fresh parser). Parser and
    // hook errors pass on; the reader is reset either way.
    void read(Ostrel::DWFInputStream& rStream);
    // Back to the start state: what was read but not handed over is deleted.
    void resetReader() noexcept;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // The hooks. Whatever is handed to them belongs to this reader's hook from then on (a
    // filter may look but keeps nothing). The defaults return what they receive and keep
    // nothing; the default providePropertySet releases nothing either, so a reader that
    // reads property sets overrides it (the object definition does).
    virtual double provideVersion(double nVersion) { return nVersion; }
    virtual void providePropertySet(const Ostrel::DWFString& zSetID, std::vector<Ostrel::DWFString>* pReferences,
                                    std::vector<DWFProperty*>* pProperties);
    virtual DWFDefinedObject* provideDefinedObject(DWFDefinedObject* pObject) { return pObject; }
    virtual DWFDefinedObjectInstance* provideDefinedObjectInstance(DWFDefinedObjectInstance* pInstance) {
        return pInstance;
    }

protected:
    DWFXMLElementBuilder _oElementBuilder;

private:
    void _startElement(const char* zName, const char** ppAttributeList);
    void _endElement();
    void _provideVersion(double nVersion);
    void _provideDefinedObject(DWFDefinedObject* pObject);
    void _provideDefinedObjectInstance(DWFDefinedObjectInstance* pInstance);

    DWFPackageReader* _pPackageReader;
    // The flags given at construction; every document starts with them.
    unsigned char _nInitialFlags;
    unsigned char _nProviderFlags;
    unsigned char _nCurrentList;
    unsigned long _nInstanceCount;
    Ostrel::DWFString _zCurrentSetID;
    DWFDefinedObject* _pCurrentObject;
    std::vector<Ostrel::DWFString>* _pCurrentReferences;
    std::vector<DWFProperty*>* _pCurrentProperties;
    DWFObjectDefinitionReader* _pFilter;
};

}  // namespace Parvane
