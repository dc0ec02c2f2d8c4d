/*
 * Turns each Property element of a custom properties document into a DWFProperty and hands it on.
 * At most one property is pending, in _pCurrent. A later Property start, or any end element,
 * passes it to _provideCurrent, which offers it to the filter, then to provideProperty, and
 * deletes it if nothing became its owner. DWFXCustomProperties parses with itself as the handler,
 * so its provideProperty adds each property to its own set.
 */
#include "dwf/dwfx/CustomProperties.h"

#include <cstring>

#include "dwf/dwfx/Constants.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

DWFXCustomPropertiesReader::DWFXCustomPropertiesReader(DWFXCustomPropertiesReader* pFilter)
    : _pFilter(pFilter), _pCurrent(nullptr) {}

DWFXCustomPropertiesReader::~DWFXCustomPropertiesReader() { delete _pCurrent; }

void DWFXCustomPropertiesReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    if (std::strcmp(zName, DWFXXML::kProperty) != 0) {
        return;
    }
    // A property element inside another: the outer one is complete (its attributes are all
    // it has), so it is handed on rather than lost.
    _provideCurrent();
    _pCurrent = _oBuilder.buildProperty(ppAttributeList);
}

// Any end element flushes the pending property, not only a Property end. After that flush
// _pCurrent is null, so later ends do nothing.
void DWFXCustomPropertiesReader::notifyEndElement(const char* /*zName*/) { _provideCurrent(); }

void DWFXCustomPropertiesReader::_provideCurrent() {
    DWFProperty* pProperty = _pCurrent;
    if (pProperty == nullptr) {
        return;
    }
    // Cleared before anything is offered, so an exception below cannot leave the destructor to
    // delete the property a second time.
    _pCurrent = nullptr;
    if (_pFilter != nullptr) {
        DWFProperty* pGiven = pProperty;
        try {
            pProperty = _pFilter->provideProperty(pGiven);
        } catch (...) {
            // A provide operation that raises has not taken the property.
            if (pGiven->getOwner() == nullptr) delete pGiven;
            throw;
        }
        // A filter returning null consumes the property; this reader's provideProperty never sees
        // it.
        if (pProperty == nullptr) {
            return;
        }
    }
    try {
        provideProperty(pProperty);
    } catch (...) {
        if (pProperty->getOwner() == nullptr) delete pProperty;
        throw;
    }
    // Ownership is judged after provideProperty; in DWFXCustomProperties, addProperty with true
    // leaves the set as owner.
    if (pProperty->getOwner() == nullptr) {
        delete pProperty;
    }
}

DWFXCustomProperties::DWFXCustomProperties() : DWFXCustomPropertiesReader(nullptr), DWFPropertySet(DWFString()) {}

void DWFXCustomProperties::loadProperties(DWFInputStream& rStream) {
    DWFXMLParser oParser(this);
    oParser.parseDocument(rStream);
}

void DWFXCustomProperties::serializeXML(DWFXMLSerializer& rSerializer) {
    rSerializer.emitXMLHeader();
    getSerializable().serializeXML(rSerializer, 0);
}

DWFProperty* DWFXCustomProperties::provideProperty(DWFProperty* pProperty) {
    addProperty(pProperty, true);
    return pProperty;
}

}  // namespace Parvane
