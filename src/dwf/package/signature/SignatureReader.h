#pragma once
// DWFSignatureReader: the XML callback that reads an XML digital signature document and
// hands every value it finds to a provide operation. A filter (another signature reader)
// sees every value first and may replace it.
#include <string>

#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFPackageReader;
class X509Data;
class X509IssuerSerial;

class DWFSignatureReader : public Ostrel::DWFXMLCallback {
public:
    enum : unsigned char { eProvideSignatureId = 0x01, eProvideAll = 0xFF };

    struct tRSAKeyValue {
        Ostrel::DWFString zModulus;
        Ostrel::DWFString zExponent;
    };
    struct tDSAKeyValue {
        Ostrel::DWFString zP;
        Ostrel::DWFString zQ;
        Ostrel::DWFString zG;
        Ostrel::DWFString zY;
        Ostrel::DWFString zJ;
        Ostrel::DWFString zSeed;
        Ostrel::DWFString zPgenCounter;
    };

    explicit DWFSignatureReader(DWFPackageReader* pPackageReader = nullptr,
                                unsigned char nProviderFlags = eProvideAll);
    ~DWFSignatureReader() override;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char* zCData, int nLength) override;

    // Each returns what it receives and keeps nothing.
    virtual Ostrel::DWFString provideSignatureId(const Ostrel::DWFString& zId) { return zId; }
    virtual Ostrel::DWFString provideReference(const Ostrel::DWFString& zURI) { return zURI; }
    virtual Ostrel::DWFString provideSignatureMethod(const Ostrel::DWFString& zId) { return zId; }
    virtual Ostrel::DWFString provideSignatureValue(const Ostrel::DWFString& zValue) { return zValue; }
    // Returns the data it did not take over (none when it kept it); the reader deletes
    // what the last provide operation hands back.
    virtual X509Data* provideX509Data(X509Data* pData) { return pData; }
    virtual Ostrel::DWFString provideDigestMethod(const Ostrel::DWFString& zId) { return zId; }
    virtual Ostrel::DWFString provideDigestValue(const Ostrel::DWFString& zValue) { return zValue; }
    virtual const tRSAKeyValue& provideRSAKeyValue(const tRSAKeyValue& rValue) { return rValue; }
    virtual const tDSAKeyValue& provideDSAKeyValue(const tDSAKeyValue& rValue) { return rValue; }
    virtual Ostrel::DWFString provideKeyName(const Ostrel::DWFString& zName) { return zName; }

    // Stores the filter (not owned) and hands it, and every filter below it, this
    // reader's context text.
    void setFilter(DWFSignatureReader* pFilter);
    DWFSignatureReader* getFilter() const { return _pFilter; }
    // Stores the text here and in every filter of the chain.
    void setContextText(const Ostrel::DWFString& zText);
    const Ostrel::DWFString& getContextText() const { return _zContextText; }

    DWFPackageReader* getPackageReader() const { return _pPackageReader; }
    unsigned char getProviderFlags() const { return _nProviderFlags; }

private:
    Ostrel::DWFString _collectedText() const;
    void _offerText(unsigned int nLevel, const char* zName);

    DWFPackageReader* _pPackageReader;
    unsigned char _nProviderFlags;
    DWFSignatureReader* _pFilter;
    Ostrel::DWFString _zContextText;
    std::string _sText;  // UTF-8 character data since the last end tag
    tRSAKeyValue _oRSAKeyValue;
    tDSAKeyValue _oDSAKeyValue;
    X509Data* _pCurrentX509Data;
    X509IssuerSerial* _pCurrentIssuerSerial;
};

}  // namespace Parvane
