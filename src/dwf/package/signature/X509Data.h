#pragma once
// The certificate information of a signature's KeyInfo: an X509Data element and its items,
// each of which writes itself as XML.
#include <vector>

#include "ostrel/Core.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

class X509DataItem : virtual public Ostrel::OstrelMemory {
public:
    virtual ~X509DataItem() {}
    // Writes the item's element, its name behind zPrefix.
    virtual void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix) = 0;
};

// The serial number is kept as its decimal text: certificate serials run to 20 bytes, far
// past any integer type, and are written back as they were read.
class X509IssuerSerial : public X509DataItem {
public:
    X509IssuerSerial() : _zSerialNumber("-1") {}
    const Ostrel::DWFString& getIssuerName() const { return _zIssuerName; }
    void setIssuerName(const Ostrel::DWFString& zName) { _zIssuerName = zName; }
    // The serial as a 32-bit number: -1 when not set, and when the serial does not fit.
    int getSerialNumber() const;
    void setSerialNumber(int nNumber);
    // The serial's decimal text (an optional sign and digits), "-1" when not set.
    const Ostrel::DWFString& getSerialNumberText() const { return _zSerialNumber; }
    void setSerialNumberText(const Ostrel::DWFString& zNumber) { _zSerialNumber = zNumber; }
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix) override;

private:
    Ostrel::DWFString _zIssuerName;
    Ostrel::DWFString _zSerialNumber;
};

// The items that hold one text value; they differ in element name and in whether an
// empty value is written.
class X509ValueItem : public X509DataItem {
public:
    const Ostrel::DWFString& getValue() const { return _zValue; }
    void setValue(const Ostrel::DWFString& zValue) { _zValue = zValue; }
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix) override;

protected:
    X509ValueItem(const char* zElement, bool bWriteEmpty) : _zElement(zElement), _bWriteEmpty(bWriteEmpty) {}

private:
    const char* _zElement;
    bool _bWriteEmpty;
    Ostrel::DWFString _zValue;
};

class X509SKI : public X509ValueItem {
public:
    X509SKI() : X509ValueItem("X509SKI", true) {}
};

class X509SubjectName : public X509ValueItem {
public:
    X509SubjectName() : X509ValueItem("X509SubjectName", false) {}
};

class X509Certificate : public X509ValueItem {
public:
    X509Certificate() : X509ValueItem("X509Certificate", false) {}
};

class X509CRL : public X509ValueItem {
public:
    X509CRL() : X509ValueItem("X509CRL", true) {}
};

class X509Data : virtual public Ostrel::OstrelMemory {
public:
    typedef Ostrel::DWFIterator<X509DataItem*> tIterator;

    X509Data() {}
    virtual ~X509Data();
    X509Data(const X509Data&) = delete;
    X509Data& operator=(const X509Data&) = delete;

    // Takes the item over; none is ignored.
    virtual void addItem(X509DataItem* pItem);
    // A new iterator over the items in order; the caller deletes it.
    virtual tIterator* items();
    // "X509Data" with every item, or nothing when there is no item.
    virtual void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix);

private:
    std::vector<X509DataItem*> _oItems;
};

}  // namespace Parvane
