#pragma once
// DWFXCustomProperties and its reader: the part holding a DWFx package's own properties.
#include "dwf/opc/Part.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/reader/XMLElementBuilder.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

// Reads a custom properties document: every "Property" element becomes a property offered
// to the filter (when there is one), then to provideProperty. A property that nobody took
// over (nobody became its owner) is deleted, so a reader whose provideProperty keeps nothing
// does not leak.
class DWFXCustomPropertiesReader : public Ostrel::DWFXMLCallback {
public:
    explicit DWFXCustomPropertiesReader(DWFXCustomPropertiesReader* pFilter = nullptr);
    // Deletes a property still being read.
    ~DWFXCustomPropertiesReader() override;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Takes a property read and returns it; a filter may return another one, and then answers
    // for the one it was given. One that raises has taken nothing.
    virtual DWFProperty* provideProperty(DWFProperty* pProperty) { return pProperty; }

    void setFilter(DWFXCustomPropertiesReader* pFilter) { _pFilter = pFilter; }
    DWFXCustomPropertiesReader* filter() const { return _pFilter; }

private:
    void _provideCurrent();

    DWFXMLElementBuilder _oBuilder;
    DWFXCustomPropertiesReader* _pFilter;
    DWFProperty* _pCurrent;
};

// The custom properties: a property set (empty label) holding any number of properties.
// The part name is the caller's to set.
class DWFXCustomProperties : public OPCXMLPart, public DWFXCustomPropertiesReader, public DWFPropertySet {
public:
    DWFXCustomProperties();
    ~DWFXCustomProperties() override {}

    // Reads a custom properties document into this part.
    void loadProperties(Ostrel::DWFInputStream& rStream);

    // The XML declaration, then the property set as the root element.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer) override;

    // Adds the property read, owned by the set.
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
};

}  // namespace Parvane
