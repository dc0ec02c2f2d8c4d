#pragma once
// DWFSignatureRequest: a signature that the package writer fills and writes as a signature
// document; its references name what it covers.
#include "dwf/package/XMLSerializable.h"
#include "dwf/package/signature/Signature.h"

namespace Ostrel {
class DWFDigestOutputStream;
}

namespace Parvane {

class DWFResource;
class DWFSignatureResource;

class DWFSignatureRequest : public DWFSignature, public DWFXMLSerializable {
public:
    // The signature document form (the package writer passes it alone).
    enum : unsigned int { eSignatureDocument = 0x4000 };

    // A reference whose digest the writer computes while it writes the covered member.
    class Reference : public DWFSignature::Reference {
    public:
        Reference() : _pDigestOutputStream(nullptr) {}
        // Not owned.
        void setDigestOutputStream(Ostrel::DWFDigestOutputStream* pStream) { _pDigestOutputStream = pStream; }
        Ostrel::DWFDigestOutputStream* getDigestOutputStream() const { return _pDigestOutputStream; }

    private:
        Ostrel::DWFDigestOutputStream* _pDigestOutputStream;
    };
    // Covers one resource; its URI is the resource's package path.
    class ConcreteReference : public Reference {
    public:
        ConcreteReference() : _pResource(nullptr) {}
        // Raises DWFInvalidArgumentException "No resource specified." without a resource.
        DWFResource* resource() const;
        void setResource(DWFResource* pResource) { _pResource = pResource; }

    private:
        DWFResource* _pResource;
    };
    class ManifestReference : public Reference {};
    class SectionDescriptorReference : public Reference {};
    class SignatureRequestReference : public Reference {};
    class ContentReference : public Reference {};

    DWFSignatureRequest();
    ~DWFSignatureRequest() override;

    // Made on first call; owned by the request.
    DWFSignatureResource* getSignatureResource();
    // Takes the key over.
    void setPrivateKey(Ostrel::DWFCryptoKey* pKey);

    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    DWFSignatureResource* _pSignatureResource;
    Ostrel::DWFCryptoKey* _pPrivateKey;
};

}  // namespace Parvane
