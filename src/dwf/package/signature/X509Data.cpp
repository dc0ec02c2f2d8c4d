/*
 * Writes the X.509 parts of a signature's key info and converts an issuer serial number between
 * text and int. X509Data owns its items and deletes them with itself. It writes an X509Data
 * element only when it holds at least one item, and each item writes its own element in the order
 * it was added.
 */
#include "dwf/package/signature/X509Data.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "ostrel/VectorIterator.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

// Parsing stops at the first non-digit, so "12ab" gives 12 and empty text gives 0. The loop allows
// up to 2147483648 so "-2147483648" yields INT_MIN, while "2147483648" passes the loop and fails
// the final check. An out-of-range value returns -1, the same as the text "-1".
int X509IssuerSerial::getSerialNumber() const {
    char* pText = nullptr;
    const std::size_t nBytes = _zSerialNumber.getUTF8(&pText);
    const std::unique_ptr<char[]> pHeld(pText);
    // The leading sign and digits; a value outside 32 bits is "not set", never wrapped.
    std::size_t i = 0;
    bool bNegative = false;
    if (i < nBytes && (pText[i] == '+' || pText[i] == '-')) {
        bNegative = pText[i] == '-';
        ++i;
    }
    long long nValue = 0;
    for (; i < nBytes && pText[i] >= '0' && pText[i] <= '9'; ++i) {
        nValue = nValue * 10 + (pText[i] - '0');
        if (nValue > static_cast<long long>(INT_MAX) + 1) {
            return -1;
        }
    }
    if (bNegative) {
        nValue = -nValue;
    }
    if (nValue > INT_MAX || nValue < INT_MIN) {
        return -1;
    }
    return static_cast<int>(nValue);
}

void X509IssuerSerial::setSerialNumber(int nNumber) {
    char zNumber[16];
    // Sixteen bytes fit any int: "-2147483648" is 11 characters plus the terminator.
    std::snprintf(zNumber, sizeof(zNumber), "%d", nNumber);
    _zSerialNumber = DWFString(zNumber);
}

void X509IssuerSerial::serializeXML(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    rSerializer.startElement(DWFString("X509IssuerSerial"), zPrefix);
    rSerializer.startElement(DWFString("X509IssuerName"), zPrefix);
    rSerializer.addCData(_zIssuerName);
    rSerializer.endElement();
    rSerializer.startElement(DWFString("X509SerialNumber"), zPrefix);
    rSerializer.addCData(_zSerialNumber);
    rSerializer.endElement();
    rSerializer.endElement();
}

void X509ValueItem::serializeXML(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    // An empty value writes no element unless _bWriteEmpty asks for one.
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
    // Null items are ignored, so the destructor and serializeXML never meet a null item.
    if (pItem != nullptr) {
        _oItems.push_back(pItem);
    }
}

X509Data::tIterator* X509Data::items() { return new DWFVectorIterator<X509DataItem*>(_oItems); }

void X509Data::serializeXML(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    // With no items no X509Data element is written at all, not even an empty one.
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
