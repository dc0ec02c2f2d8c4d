#pragma once
// DWFSignature: an XML digital signature of a package (its references, digest and
// signature methods and values, key name and X509 data), built by reading a signature
// document. Digests and signatures are computed by engines of the crypto-engine provider;
// without one, every computation raises its engine message.
#include <vector>

#include "dwf/package/signature/SignatureReader.h"
#include "ostrel/AsymmetricAlgorithm.h"
#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {
class DWFDigestInputStream;
class DWFDigestOutputStream;
class DWFInputStream;
class DWFOutputStream;
class DWFXMLSerializer;
}  // namespace Ostrel

namespace Parvane {

class DWFSignature : public DWFSignatureReader {
public:
    // The text of the W3C XML-Signature algorithm identifiers.
    static const char* const kNamespace;  // "http://www.w3.org/2000/09/xmldsig"

    class DigestMethod : virtual public Ostrel::OstrelMemory {
    public:
        virtual ~DigestMethod() {}
        virtual Ostrel::DWFString algorithmIdentifier() const = 0;
        virtual int engineType() const = 0;
        // A digest stream over the given one, with an engine of the method's kind; raises
        // DWFInvalidTypeException when the provider has no digest engine of that kind.
        virtual Ostrel::DWFDigestOutputStream* chainOutputStream(Ostrel::DWFOutputStream* pStream, bool bOwn);
        virtual Ostrel::DWFDigestInputStream* chainInputStream(Ostrel::DWFInputStream* pStream, bool bOwn);
    };
    class DigestMethodSHA1 : public DigestMethod {
    public:
        Ostrel::DWFString algorithmIdentifier() const override;
        int engineType() const override { return Ostrel::DWFCryptoEngine::eSHA1; }
    };
    class DigestMethodMD5 : public DigestMethod {
    public:
        Ostrel::DWFString algorithmIdentifier() const override;
        int engineType() const override { return Ostrel::DWFCryptoEngine::eMD5; }
    };

    // Base64 text (standard alphabet, "=" padding) of a digest or a signature.
    class Base64Value : virtual public Ostrel::OstrelMemory {
    public:
        explicit Base64Value(const Ostrel::DWFString& zValue = Ostrel::DWFString()) : _zValue(zValue) {}
        virtual ~Base64Value() {}
        const Ostrel::DWFString& value() const { return _zValue; }
        void setValue(const Ostrel::DWFString& zValue) { _zValue = zValue; }
        // The decoded bytes in a new array (the caller deletes it with delete[]); the count
        // is returned. Decoding stops at the first character outside the alphabet.
        std::size_t bytes(unsigned char*& rpBytes) const;
        void setBytes(const void* pBytes, std::size_t nBytes);

    private:
        Ostrel::DWFString _zValue;
    };
    class DigestValue : public Base64Value {
    public:
        using Base64Value::Base64Value;
    };
    class SignatureValue : public Base64Value {
    public:
        using Base64Value::Base64Value;
    };

    class SignatureMethod : virtual public Ostrel::OstrelMemory {
    public:
        SignatureMethod() : _pAlgorithm(nullptr) {}
        virtual ~SignatureMethod();
        SignatureMethod(const SignatureMethod&) = delete;
        SignatureMethod& operator=(const SignatureMethod&) = delete;

        virtual Ostrel::DWFString algorithmIdentifier() const = 0;
        // The engine, asked of the provider on first call; none when there is no such engine.
        virtual Ostrel::DWFAsymmetricAlgorithm* algorithm();
        virtual void signDigest(const DigestValue* pDigestValue, const DigestMethod* pDigestMethod,
                                const Ostrel::DWFCryptoKey* pPrivateKey, SignatureValue* pSignatureValue);
        virtual bool verifyDigest(const DigestValue* pDigestValue, const DigestMethod* pDigestMethod,
                                  const Ostrel::DWFCryptoKey* pPublicKey, const SignatureValue* pSignatureValue);

    protected:
        virtual Ostrel::DWFAsymmetricAlgorithm* makeAlgorithm() = 0;
        static Ostrel::DWFAsymmetricAlgorithm* engineOfType(int eType);

    private:
        Ostrel::DWFAsymmetricAlgorithm* _pAlgorithm;
    };
    class SignatureMethodDSA : public SignatureMethod {
    public:
        Ostrel::DWFString algorithmIdentifier() const override;

    protected:
        Ostrel::DWFAsymmetricAlgorithm* makeAlgorithm() override { return engineOfType(Ostrel::DWFCryptoEngine::eDSA); }
    };
    class SignatureMethodRSA : public SignatureMethod {
    public:
        Ostrel::DWFString algorithmIdentifier() const override;

    protected:
        Ostrel::DWFAsymmetricAlgorithm* makeAlgorithm() override { return engineOfType(Ostrel::DWFCryptoEngine::eRSA); }
    };

    class Reference : virtual public Ostrel::OstrelMemory {
    public:
        Reference() : _pSignature(nullptr), _pDigestValue(nullptr) {}
        virtual ~Reference();
        Reference(const Reference&) = delete;
        Reference& operator=(const Reference&) = delete;

        virtual const Ostrel::DWFString& getURI() const { return _zURI; }
        virtual void setURI(const Ostrel::DWFString& zURI) { _zURI = zURI; }
        DWFSignature* getSignature() const { return _pSignature; }
        const DigestValue* getDigestValue() const { return _pDigestValue; }
        // Takes the value over, deleting the one held before.
        void setDigestValue(DigestValue* pValue);

    private:
        friend class DWFSignature;
        Ostrel::DWFString _zURI;
        DWFSignature* _pSignature;
        DigestValue* _pDigestValue;
    };

    DWFSignature();
    ~DWFSignature() override;

    // Takes the reference over; raises DWFInvalidArgumentException for none or for a
    // reference that already belongs to a signature.
    void addReference(Reference* pReference);
    const std::vector<Reference*>& references() const { return _oReferences; }

    // The setters take the object over, deleting the one held before.
    void setDigestMethod(DigestMethod* pMethod);
    void setSignatureMethod(SignatureMethod* pMethod);
    void setSignatureValue(SignatureValue* pValue);
    void addX509Data(X509Data* pData);

    const DigestMethod* getDigestMethod() const { return _pDigestMethod; }
    SignatureMethod* getSignatureMethod() const { return _pSignatureMethod; }
    const SignatureValue* getSignatureValue() const { return _pSignatureValue; }
    const std::vector<X509Data*>& x509Data() const { return _oX509Data; }
    const Ostrel::DWFString& getKeyName() const { return _zKeyName; }

    Ostrel::DWFString provideReference(const Ostrel::DWFString& zURI) override;
    Ostrel::DWFString provideSignatureMethod(const Ostrel::DWFString& zId) override;
    Ostrel::DWFString provideSignatureValue(const Ostrel::DWFString& zValue) override;
    X509Data* provideX509Data(X509Data* pData) override;
    Ostrel::DWFString provideDigestMethod(const Ostrel::DWFString& zId) override;
    Ostrel::DWFString provideDigestValue(const Ostrel::DWFString& zValue) override;
    const tRSAKeyValue& provideRSAKeyValue(const tRSAKeyValue& rValue) override { return rValue; }
    const tDSAKeyValue& provideDSAKeyValue(const tDSAKeyValue& rValue) override { return rValue; }
    Ostrel::DWFString provideKeyName(const Ostrel::DWFString& zName) override;

    // The digest of the SignedInfo element (names behind zPrefix) into rDigestValue; left
    // unchanged without a digest method.
    virtual void digestSignedInfo(DigestValue& rDigestValue, const Ostrel::DWFString& zPrefix);
    virtual bool validateSignedInfo(const Ostrel::DWFCryptoKey* pPublicKey);
    virtual bool validateReferences(DWFPackageReader* pPackageReader);

protected:
    // Writes the SignedInfo element; shared by the document writer and the digest.
    void serializeSignedInfo(Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPrefix);

    std::vector<Reference*> _oReferences;
    DigestMethod* _pDigestMethod;
    SignatureValue* _pSignatureValue;
    SignatureMethod* _pSignatureMethod;
    std::vector<X509Data*> _oX509Data;
    Reference* _pCurrentReference;
    unsigned int _nKeyValueFlag;  // nothing in this system sets it
    Ostrel::DWFString _zKeyName;
};

}  // namespace Parvane
