#pragma once
// DWFXDWFProperties and its reader: the part that says who made a DWFx package, in which
// format version, and whether its documents are password-protected.
#include "dwf/opc/Part.h"
#include "dwf/package/PropertySet.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

// Reads a DWF properties document: every "Property" element (at any depth) whose name is one
// of the eight DWF property names gives its value to that property's provide operation,
// through the filter first when there is one. Other names are ignored.
class DWFXDWFPropertiesReader : public Ostrel::DWFXMLCallback {
public:
    // Provider bit that enables reading.
    static const unsigned char eProvideProperties = 0x01;

    explicit DWFXDWFPropertiesReader(unsigned char nProviderFlags = 0xFF, DWFXDWFPropertiesReader* pFilter = nullptr);
    ~DWFXDWFPropertiesReader() override {}

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Each takes a value read and returns it; a filter may return another value.
    virtual Ostrel::DWFString provideSourceProductVendor(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString provideSourceProductName(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString provideSourceProductVersion(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString provideDWFProductVendor(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString provideDWFProductVersion(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString provideParvaneVersion(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString provideDWFFormatVersion(const Ostrel::DWFString& z) { return z; }
    virtual Ostrel::DWFString providePasswordEncryptedDocument(const Ostrel::DWFString& z) { return z; }

    void setFilter(DWFXDWFPropertiesReader* pFilter) { _pFilter = pFilter; }
    DWFXDWFPropertiesReader* filter() const { return _pFilter; }

private:
    static Ostrel::DWFString _provide(DWFXDWFPropertiesReader& rReader, int iProperty, const Ostrel::DWFString& z);

    unsigned char _nProviderFlags;
    DWFXDWFPropertiesReader* _pFilter;
};

// The DWF properties: a property set with the DWF set id holding up to eight properties, each
// in the empty category. The part name is the caller's to set.
class DWFXDWFProperties : public OPCXMLPart, public DWFXDWFPropertiesReader, public DWFPropertySet {
public:
    DWFXDWFProperties();
    ~DWFXDWFProperties() override {}

    // Each setter adds (or replaces) the property of that name with the value; each getter
    // answers its value, or empty text when there is none.
    void setSourceProductVendor(const Ostrel::DWFString& z);
    void setSourceProductName(const Ostrel::DWFString& z);
    void setSourceProductVersion(const Ostrel::DWFString& z);
    void setDWFProductVendor(const Ostrel::DWFString& z);
    void setDWFProductVersion(const Ostrel::DWFString& z);
    void setParvaneVersion(const Ostrel::DWFString& z);
    void setDWFFormatVersion(const Ostrel::DWFString& z);
    void setPasswordEncryptedDocument(const Ostrel::DWFString& z);
    Ostrel::DWFString sourceProductVendor();
    Ostrel::DWFString sourceProductName();
    Ostrel::DWFString sourceProductVersion();
    Ostrel::DWFString dwfProductVendor();
    Ostrel::DWFString dwfProductVersion();
    Ostrel::DWFString parvaneVersion();
    Ostrel::DWFString dwfFormatVersion();
    Ostrel::DWFString passwordEncryptedDocument();

    // Reads a DWF properties document into this part.
    void loadProperties(Ostrel::DWFInputStream& rStream);

    // The XML declaration, then "DWFProperties" holding the properties.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer) override;

    // A non-empty value read is stored.
    Ostrel::DWFString provideSourceProductVendor(const Ostrel::DWFString& z) override;
    Ostrel::DWFString provideSourceProductName(const Ostrel::DWFString& z) override;
    Ostrel::DWFString provideSourceProductVersion(const Ostrel::DWFString& z) override;
    Ostrel::DWFString provideDWFProductVendor(const Ostrel::DWFString& z) override;
    Ostrel::DWFString provideDWFProductVersion(const Ostrel::DWFString& z) override;
    Ostrel::DWFString provideParvaneVersion(const Ostrel::DWFString& z) override;
    Ostrel::DWFString provideDWFFormatVersion(const Ostrel::DWFString& z) override;
    Ostrel::DWFString providePasswordEncryptedDocument(const Ostrel::DWFString& z) override;

private:
    void _set(const char* zName, const Ostrel::DWFString& zValue);
    Ostrel::DWFString _get(const char* zName);
};

}  // namespace Parvane
