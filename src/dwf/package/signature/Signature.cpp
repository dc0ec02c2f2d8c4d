/*
 * Implements an XML signature over package members. It holds a digest method and a signature
 * method, each chosen by algorithm identifier, plus base64 digest and signature values, references
 * that pair a member URI with its digest, and X509 data. As a signature reader, it is filled by
 * the provide hooks while a signature document is parsed, and provideReference makes the reference
 * that later DigestValue text lands on. validateSignedInfo rewrites the SignedInfo element through
 * a digest stream and checks that digest against the signature value. validateReferences digests
 * each referenced member read from a package reader and compares the result with the stored value.
 */
#include "dwf/package/signature/Signature.h"

#include <memory>

#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/signature/X509Data.h"
#include "ostrel/CryptoEngineProvider.h"
#include "ostrel/DigestInputStream.h"
#include "ostrel/DigestOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

const char* const DWFSignature::kNamespace = "http://www.w3.org/2000/09/xmldsig";

namespace {

// Joins the namespace text and a fragment such as "#sha1". Both algorithmIdentifier and the
// provide hooks compare against strings built here, so written and read identifiers stay in step.
DWFString identifier(const char* zFragment) {
    DWFString zText(DWFSignature::kNamespace);
    zText.append(zFragment);
    return zText;
}

// A new digest engine of the kind, or DWFInvalidTypeException.
DWFDigest* digestEngine(int eType, const char* zFunction) {
    // The provider's engine is held here so that it is deleted if it lacks the digest interface
    // and the throw leaves the function. It is released to the caller only after the check.
    std::unique_ptr<DWFCryptoEngine> pEngine(DWFCryptoEngineProvider::getEngine(eType));
    DWFDigest* pDigest = dynamic_cast<DWFDigest*>(pEngine.get());
    if (pDigest == nullptr) {
        OSTREL_THROW(DWFInvalidTypeException,
                     u"The cryptoengine provider did not return an engine with a digest interface", zFunction);
    }
    pEngine.release();
    return pDigest;
}

// Accepts and discards everything written.
class _NullOutputStream : public DWFOutputStream {
public:
    // Nothing is kept: digestSignedInfo needs only the bytes passing through the digest stream,
    // not a copy of them.
    void flush() override {}
    size_t write(const void*, size_t nBytesToWrite) override { return nBytesToWrite; }
};

}  // namespace

// Digest methods.

DWFString DWFSignature::DigestMethodSHA1::algorithmIdentifier() const { return identifier("#sha1"); }
DWFString DWFSignature::DigestMethodMD5::algorithmIdentifier() const { return identifier("#md5"); }

// Each call builds its own stream around an engine just asked of the provider, and bOwn is passed
// through unchanged.
DWFDigestOutputStream* DWFSignature::DigestMethod::chainOutputStream(DWFOutputStream* pStream, bool bOwn) {
    DWFDigest* pEngine = digestEngine(engineType(), "Parvane::DWFSignature::DigestMethod::chainOutputStream");
    return new DWFDigestOutputStream(pEngine, pStream, bOwn);
}

DWFDigestInputStream* DWFSignature::DigestMethod::chainInputStream(DWFInputStream* pStream, bool bOwn) {
    DWFDigest* pEngine = digestEngine(engineType(), "Parvane::DWFSignature::DigestMethod::chainInputStream");
    return new DWFDigestInputStream(pEngine, pStream, bOwn);
}

// Base64 values.

std::size_t DWFSignature::Base64Value::bytes(unsigned char*& rpBytes) const {
    // The UTF-8 copy is owned by pOwned and freed with delete[] however the method leaves.
    char* pText = nullptr;
    const std::size_t nChars = _zValue.getUTF8(&pText);
    std::unique_ptr<char[]> pOwned(pText);
    // The first decode, given no buffer, only sizes it, and one byte more is allotted. The caller
    // gets the second decode's count, not this size: for example, 28 characters of a SHA-1 digest
    // give 20 bytes.
    const std::size_t nBytes = DWFString::DecodeBase64(pText, nChars, nullptr, 0);
    std::unique_ptr<unsigned char[]> pOut(new unsigned char[nBytes + 1]);
    const std::size_t nDecoded = DWFString::DecodeBase64(pText, nChars, pOut.get(), nBytes + 1);
    rpBytes = pOut.release();
    return nDecoded;
}

void DWFSignature::Base64Value::setBytes(const void* pBytes, std::size_t nBytes) {
    // No bytes gives an empty value rather than encoded empty text.
    if (pBytes == nullptr || nBytes == 0) {
        _zValue.clear();
        return;
    }
    // Sized as in bytes(): a sizing call, then a buffer one larger. The DWFString takes exactly
    // nChars characters, so the extra byte never enters the value; 20 bytes give 28 characters
    // ending in one "=".
    const std::size_t nChars = DWFString::EncodeBase64(pBytes, nBytes, nullptr, 0);
    std::unique_ptr<char[]> pText(new char[nChars + 1]);
    DWFString::EncodeBase64(pBytes, nBytes, pText.get(), nChars + 1);
    _zValue = DWFString(pText.get(), nChars);
}

// Signature methods.

DWFString DWFSignature::SignatureMethodDSA::algorithmIdentifier() const { return identifier("#dsa-sha1"); }
DWFString DWFSignature::SignatureMethodRSA::algorithmIdentifier() const { return identifier("#rsa-sha1"); }

// Frees the engine made lazily by algorithm(); copying is deleted so it is freed only once.
DWFSignature::SignatureMethod::~SignatureMethod() { delete _pAlgorithm; }

// An engine without the asymmetric interface is deleted when pEngine leaves scope, and null is
// returned. algorithm() and the sign and verify checks treat null as no engine.
DWFAsymmetricAlgorithm* DWFSignature::SignatureMethod::engineOfType(int eType) {
    std::unique_ptr<DWFCryptoEngine> pEngine(DWFCryptoEngineProvider::getEngine(eType));
    DWFAsymmetricAlgorithm* pAlgorithm = dynamic_cast<DWFAsymmetricAlgorithm*>(pEngine.get());
    if (pAlgorithm != nullptr) {
        pEngine.release();
    }
    return pAlgorithm;
}

DWFAsymmetricAlgorithm* DWFSignature::SignatureMethod::algorithm() {
    // A null result is not cached, so each later call asks the provider again.
    if (_pAlgorithm == nullptr) {
        _pAlgorithm = makeAlgorithm();
    }
    return _pAlgorithm;
}

void DWFSignature::SignatureMethod::signDigest(const DigestValue* pDigestValue, const DigestMethod* pDigestMethod,
                                               const DWFCryptoKey* pPrivateKey, SignatureValue* pSignatureValue) {
    static const char* const zFunction = "Parvane::DWFSignature::SignatureMethod::signDigest";
    // Every argument is checked before any engine is made, each null raising
    // DWFInvalidArgumentException with its own message.
    if (pDigestValue == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No DigestValue given.", zFunction);
    }
    if (pDigestMethod == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No DigestMethod given.", zFunction);
    }
    if (pPrivateKey == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No PrivateKey given.", zFunction);
    }
    if (pSignatureValue == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No SignatureValue given.", zFunction);
    }
    DWFAsymmetricAlgorithm* pAlgorithm = algorithm();
    if (pAlgorithm == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No signing algorithm available.", zFunction);
    }
    // The base64 digest text is decoded to raw bytes for the engine. The signature comes back as
    // raw bytes and is stored base64-encoded.
    unsigned char* pDigest = nullptr;
    const std::size_t nDigest = pDigestValue->bytes(pDigest);
    std::unique_ptr<unsigned char[]> pOwned(pDigest);
    std::vector<unsigned char> oSignature;
    // 256 is only a starting capacity; whatever size the engine leaves is what gets encoded.
    oSignature.reserve(256);
    pAlgorithm->signDigest(*pPrivateKey, pDigestMethod->engineType(), pDigest, nDigest, oSignature);
    pSignatureValue->setBytes(oSignature.data(), oSignature.size());
}

bool DWFSignature::SignatureMethod::verifyDigest(const DigestValue* pDigestValue, const DigestMethod* pDigestMethod,
                                                 const DWFCryptoKey* pPublicKey,
                                                 const SignatureValue* pSignatureValue) {
    static const char* const zFunction = "Parvane::DWFSignature::SignatureMethod::verifyDigest";
    // A missing public key is tested only after the engine. So no engine still raises, while an
    // engine with no key yields false.
    if (pSignatureValue == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No signature value given.", zFunction);
    }
    if (pDigestValue == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No digest value given.", zFunction);
    }
    if (pDigestMethod == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No digest method given.", zFunction);
    }
    DWFAsymmetricAlgorithm* pAlgorithm = algorithm();
    if (pAlgorithm == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No DWFAsymmetricAlgorithm algorithm available.", zFunction);
    }
    // No key cannot verify anything.
    if (pPublicKey == nullptr) {
        return false;
    }
    unsigned char* pDigest = nullptr;
    const std::size_t nDigest = pDigestValue->bytes(pDigest);
    std::unique_ptr<unsigned char[]> pOwnedDigest(pDigest);
    unsigned char* pSignature = nullptr;
    const std::size_t nSignature = pSignatureValue->bytes(pSignature);
    std::unique_ptr<unsigned char[]> pOwnedSignature(pSignature);
    return pAlgorithm->verifyDigest(*pPublicKey, pDigestMethod->engineType(), pDigest, nDigest, pSignature,
                                    nSignature);
}

// References.

DWFSignature::Reference::~Reference() { delete _pDigestValue; }

void DWFSignature::Reference::setDigestValue(DigestValue* pValue) {
    // Passing the held pointer again changes nothing; without the check the value would be deleted
    // and then kept.
    if (pValue != _pDigestValue) {
        delete _pDigestValue;
        _pDigestValue = pValue;
    }
}

// The signature.

DWFSignature::DWFSignature()
    : DWFSignatureReader(nullptr, eProvideAll),
      _pDigestMethod(nullptr),
      _pSignatureValue(nullptr),
      _pSignatureMethod(nullptr),
      _pCurrentReference(nullptr),
      _nKeyValueFlag(0) {}

// _pCurrentReference is not deleted on its own, since it also sits in _oReferences.
DWFSignature::~DWFSignature() {
    delete _pDigestMethod;
    delete _pSignatureValue;
    delete _pSignatureMethod;
    for (X509Data* pData : _oX509Data) {
        delete pData;
    }
    for (Reference* pReference : _oReferences) {
        delete pReference;
    }
}

void DWFSignature::addReference(Reference* pReference) {
    static const char* const zFunction = "Parvane::DWFSignature::addReference";
    if (pReference == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No Reference provided", zFunction);
    }
    // The back pointer marks a reference as owned, so one already tied to a signature, this one
    // included, can never be listed twice or deleted twice.
    if (pReference->_pSignature != nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Can't re-use References.", zFunction);
    }
    // Room is made before the back pointer is set. If reserving throws, the reference is untouched
    // and still the caller's, and the push_back after it cannot reallocate.
    _oReferences.reserve(_oReferences.size() + 1);
    pReference->_pSignature = this;
    _oReferences.push_back(pReference);
}

void DWFSignature::setDigestMethod(DigestMethod* pMethod) {
    if (pMethod != _pDigestMethod) {
        delete _pDigestMethod;
        _pDigestMethod = pMethod;
    }
}

void DWFSignature::setSignatureMethod(SignatureMethod* pMethod) {
    if (pMethod != _pSignatureMethod) {
        delete _pSignatureMethod;
        _pSignatureMethod = pMethod;
    }
}

void DWFSignature::setSignatureValue(SignatureValue* pValue) {
    if (pValue != _pSignatureValue) {
        delete _pSignatureValue;
        _pSignatureValue = pValue;
    }
}

// Null is dropped silently, so provideX509Data can pass on whatever the reader holds.
void DWFSignature::addX509Data(X509Data* pData) {
    if (pData != nullptr) {
        _oX509Data.push_back(pData);
    }
}

DWFString DWFSignature::provideReference(const DWFString& zURI) {
    // The unique_ptr deletes the new reference if addReference throws. After that the signature
    // owns it, and it is the target of the next DigestValue.
    std::unique_ptr<Reference> pReference(new Reference);
    pReference->setURI(zURI);
    addReference(pReference.get());
    _pCurrentReference = pReference.release();
    return zURI;
}

DWFString DWFSignature::provideSignatureMethod(const DWFString& zId) {
    // Matches the namespace text plus "#dsa-sha1" or "#rsa-sha1". Any other text, empty included,
    // clears the method and deletes the one held.
    if (zId == identifier("#dsa-sha1")) {
        setSignatureMethod(new SignatureMethodDSA);
    } else if (zId == identifier("#rsa-sha1")) {
        setSignatureMethod(new SignatureMethodRSA);
    } else {
        setSignatureMethod(nullptr);
    }
    return zId;
}

DWFString DWFSignature::provideSignatureValue(const DWFString& zValue) {
    setSignatureValue(new SignatureValue(zValue));
    return zValue;
}

// Returning something other than pData tells the reader the data was taken over, so the reader
// does not delete it.
X509Data* DWFSignature::provideX509Data(X509Data* pData) {
    addX509Data(pData);
    return nullptr;
}

DWFString DWFSignature::provideDigestMethod(const DWFString& zId) {
    // The first DigestMethod element read decides for the whole signature.
    if (_pDigestMethod == nullptr) {
        // An unrecognised identifier leaves the method unset, so a later known identifier still
        // sets it. Once a method is set, later elements change nothing.
        if (zId == identifier("#sha1")) {
            _pDigestMethod = new DigestMethodSHA1;
        } else if (zId == identifier("#md5")) {
            _pDigestMethod = new DigestMethodMD5;
        }
    }
    return zId;
}

DWFString DWFSignature::provideDigestValue(const DWFString& zValue) {
    // DigestValue text is tied to the last Reference started; one arriving before any Reference
    // raises.
    if (_pCurrentReference == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No Reference active.", "Parvane::DWFSignature::provideDigestValue");
    }
    _pCurrentReference->setDigestValue(new DigestValue(zValue));
    return zValue;
}

DWFString DWFSignature::provideKeyName(const DWFString& zName) {
    _zKeyName = zName;
    return zName;
}

// Writes SignedInfo, CanonicalizationMethod and SignatureMethod, then one Reference per entry in
// insertion order, each with DigestMethod and DigestValue. digestSignedInfo hashes exactly this
// output, so changing the order or text here changes every digest.
void DWFSignature::serializeSignedInfo(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) {
    rSerializer.startElement(DWFString("SignedInfo"), zPrefix);
    rSerializer.startElement(DWFString("CanonicalizationMethod"), zPrefix);
    rSerializer.endElement();
    // Without a method the Algorithm attribute is left out.
    rSerializer.startElement(DWFString("SignatureMethod"), zPrefix);
    if (_pSignatureMethod != nullptr) {
        rSerializer.addAttribute(DWFString("Algorithm"), _pSignatureMethod->algorithmIdentifier());
    }
    rSerializer.endElement();
    for (Reference* pReference : _oReferences) {
        rSerializer.startElement(DWFString("Reference"), zPrefix);
        rSerializer.addAttribute(DWFString("uri"), pReference->getURI());
        rSerializer.startElement(DWFString("DigestMethod"), zPrefix);
        if (_pDigestMethod != nullptr) {
            // Every Reference carries the one signature-wide digest method.
            rSerializer.addAttribute(DWFString("Algorithm"), _pDigestMethod->algorithmIdentifier());
        }
        rSerializer.endElement();
        rSerializer.startElement(DWFString("DigestValue"), zPrefix);
        const DigestValue* pValue = pReference->getDigestValue();
        // A reference without a digest value still gets this text, and that text enters the
        // SignedInfo digest.
        rSerializer.addCData(pValue != nullptr ? pValue->value() : DWFString("No digest value available"));
        rSerializer.endElement();
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

void DWFSignature::digestSignedInfo(DigestValue& rDigestValue, const DWFString& zPrefix) {
    if (_pDigestMethod == nullptr) {
        return;
    }
    _NullOutputStream oNull;
    // bOwn is false because the null sink lives on this stack frame.
    std::unique_ptr<DWFDigestOutputStream> pDigest(_pDigestMethod->chainOutputStream(&oNull, false));
    {
        DWFUUID oIds;
        DWFXMLSerializer oSerializer(oIds);
        oSerializer.attach(*pDigest);
        serializeSignedInfo(oSerializer, zPrefix);
        oSerializer.detach();
    }
    // Stored as base64 text, the form verifyDigest decodes.
    rDigestValue.setValue(pDigest->digestBase64());
}

bool DWFSignature::validateSignedInfo(const DWFCryptoKey* pPublicKey) {
    static const char* const zFunction = "Parvane::DWFSignature::validateSignedInfo";
    if (_pSignatureValue == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No signature value set.", zFunction);
    }
    if (_pDigestMethod == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No digest method set.", zFunction);
    }
    if (_pSignatureMethod == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No signing method set.", zFunction);
    }
    // The digest is recomputed from the in-memory SignedInfo with an empty prefix rather than read
    // from the document, then checked against the stored signature value.
    DigestValue oDigest;
    digestSignedInfo(oDigest, DWFString());
    return _pSignatureMethod->verifyDigest(&oDigest, _pDigestMethod, pPublicKey, _pSignatureValue);
}

bool DWFSignature::validateReferences(DWFPackageReader* pPackageReader) {
    static const char* const zFunction = "Parvane::DWFSignature::validateReferences";
    if (_pDigestMethod == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No digest method set.", zFunction);
    }
    // A signature that covers nothing proves nothing.
    if (_oReferences.empty()) {
        return false;
    }
    // The reader is checked only when there is something to read, so no references returns false
    // even with a null reader.
    if (pPackageReader == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No package reader given.", zFunction);
    }
    for (Reference* pReference : _oReferences) {
        if (pReference->getDigestValue() == nullptr) {
            return false;
        }
        // A member the reader cannot extract fails the check rather than raising.
        DWFInputStream* pMember = pPackageReader->extract(pReference->getURI(), false);
        if (pMember == nullptr) {
            return false;
        }
        // The member stays guarded until the digest stream takes it with bOwn true; if
        // chainInputStream raises, pOwnedMember deletes it.
        std::unique_ptr<DWFInputStream> pOwnedMember(pMember);
        std::unique_ptr<DWFDigestInputStream> pDigest(_pDigestMethod->chainInputStream(pMember, true));
        pOwnedMember.release();
        unsigned char aBlock[1024];
        // Reading to the end feeds the whole member through the digest stream; the bytes read are
        // discarded.
        while (pDigest->read(aBlock, sizeof(aBlock)) > 0) {
        }
        // Compared as base64 text, so the stored value must match exactly. The first mismatch
        // returns at once and later references are not read.
        if (pDigest->digestBase64() != pReference->getDigestValue()->value()) {
            return false;
        }
    }
    return true;
}

}  // namespace Parvane
