#include "dwf/package/signature/X509Data.h"

#include <cstdio>

#include "ostrel/VectorIterator.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

void X509IssuerSerial::serializeXML(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    rSerializer.startElement(DWFString("X509IssuerSerial"), zPrefix);
    rSerializer.startElement(DWFString("X509IssuerName"), zPrefix);
    rSerializer.addCData(_zIssuerName);
    rSerializer.endElement();
    rSerializer.startElement(DWFString("X509SerialNumber"), zPrefix);
    char zNumber[16];
    std::snprintf(zNumber, sizeof(zNumber), "%d", _nSerialNumber);
    rSerializer.addCData(DWFString(zNumber));
    rSerializer.endElement();
    rSerializer.endElement();
}

void X509ValueItem::serializeXML(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    if (_zValue.empty() && !_bWriteEmpty) {
        return;
    }
    rSerializer.startElement(DWFString(_zElement), zPrefix);
    rSerializer.addCData(_zValue);
    rSerializer.endElement();
}

X509Data::~X509Data() {
    for (X509DataItem* pItem : _oItems) {
        delete pItem;
    }
}

void X509Data::addItem(X509DataItem* pItem) {
    if (pItem != nullptr) {
        _oItems.push_back(pItem);
    }
}

X509Data::tIterator* X509Data::items() { return new DWFVectorIterator<X509DataItem*>(_oItems); }

void X509Data::serializeXML(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    if (_oItems.empty()) {
        return;
    }
    rSerializer.startElement(DWFString("X509Data"), zPrefix);
    for (X509DataItem* pItem : _oItems) {
        pItem->serializeXML(rSerializer, zPrefix);
    }
    rSerializer.endElement();
}

}  // namespace Parvane
