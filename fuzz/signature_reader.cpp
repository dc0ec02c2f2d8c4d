// The signature reader over a whole document, with a filter in front when the first byte
// asks for one; the X509 data read is written back out.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/package/signature/SignatureReader.h"
#include "dwf/package/signature/X509Data.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Keeps every X509 data it is offered and writes it, so items are complete and owned once.
class Keeper : public DWFSignatureReader {
public:
    X509Data* provideX509Data(X509Data* pData) override {
        if (pData != nullptr) {
            DWFUUID oIds;
            DWFBufferOutputStream oMemory(256, -1);
            DWFXMLSerializer oSerializer(oIds);
            oSerializer.attach(oMemory);
            pData->serializeXML(oSerializer, DWFString("Signatures:"));
            oSerializer.detach();
        }
        return pData;
    }
    DWFString provideDigestValue(const DWFString& zValue) override { return DWFString(zValue.chars() ? "x" : ""); }
};

}  // namespace

std::vector<std::string> FuzzSeeds() {
    const std::string sDocument =
        "<Signature id='S'><SignedInfo><CanonicalizationMethod/><SignatureMethod Algorithm='#rsa-sha1'/>"
        "<Reference uri='a.w2d'><DigestMethod Algorithm='#sha1'/><DigestValue>AAAA</DigestValue></Reference>"
        "</SignedInfo><SignatureValue>SIG=</SignatureValue><KeyInfo><KeyName>k</KeyName>"
        "<KeyValue><RSAKeyValue><Modulus>M</Modulus><Exponent>E</Exponent></RSAKeyValue></KeyValue>"
        "<X509Data><X509IssuerSerial><X509IssuerName>CN=a</X509IssuerName><X509SerialNumber>42"
        "</X509SerialNumber></X509IssuerSerial><X509SKI>s</X509SKI><X509SubjectName>CN=b</X509SubjectName>"
        "<X509Certificate>MIIC</X509Certificate><X509CRL>c</X509CRL></X509Data></KeyInfo></Signature>";
    // Indented, as signing tools write it, with a serial far past 32 bits.
    const std::string sIndented =
        "<Signature>\n  <SignedInfo>\n    <Reference uri='a'>\n      <DigestValue>\n AAAA \n</DigestValue>\n"
        "    </Reference>\n  </SignedInfo>\n  <KeyInfo>\n    <X509Data>\n      <X509IssuerSerial>"
        "<X509IssuerName> CN=a </X509IssuerName><X509SerialNumber>\n 134994823997317219076984214189858916795129676032"
        " \n</X509SerialNumber></X509IssuerSerial>\n    </X509Data>\n  </KeyInfo>\n</Signature>\n";
    return {std::string(1, '\0') + sDocument, std::string(1, '\x01') + sDocument, std::string(1, '\0') + sIndented};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    const bool bFilter = (oInput.byte() & 1) != 0;
    Keeper oReader;
    Keeper oFilter;
    if (bFilter) {
        oReader.setFilter(&oFilter);
        oReader.setContextText(DWFString("object"));
    }
    DWFXMLParser oParser(&oReader);
    DWFBufferInputStream oStream(oInput.data(), oInput.size());
    try {
        oParser.parseDocument(oStream);
    } catch (const DWFException&) {
        // A malformed document is refused: that is the expected outcome of most inputs.
    }
    return 0;
}
