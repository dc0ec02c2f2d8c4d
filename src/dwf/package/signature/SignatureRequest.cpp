/*
 * Writes a signature request either as the short SignatureResource element of a descriptor or,
 * with eSignatureDocument, as a full Signature element. For the full form it first turns each
 * covered member's running digest into its reference's digest value, then writes the signed info,
 * digests it, signs that digest when a private key is set, and writes the signature value and key
 * info. The request owns the signature resource it creates on demand and the private key it is
 * handed, and deletes both with itself.
 */
#include "dwf/package/signature/SignatureRequest.h"

#include <memory>

#include "dwf/package/SignatureResource.h"
#include "dwf/package/signature/X509Data.h"
#include "ostrel/DigestOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFResource* DWFSignatureRequest::ConcreteReference::resource() const {
    if (_pResource == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No resource specified.",
                     "Parvane::DWFSignatureRequest::ConcreteReference::resource");
    }
    return _pResource;
}

DWFSignatureRequest::DWFSignatureRequest() : _pSignatureResource(nullptr), _pPrivateKey(nullptr) {}

DWFSignatureRequest::~DWFSignatureRequest() {
    delete _pSignatureResource;
    delete _pPrivateKey;
}

// Created on the first call only; later calls return the same object, which the destructor
// deletes.
DWFSignatureResource* DWFSignatureRequest::getSignatureResource() {
    if (_pSignatureResource == nullptr) {
        _pSignatureResource = new DWFSignatureResource();
    }
    return _pSignatureResource;
}

void DWFSignatureRequest::setPrivateKey(DWFCryptoKey* pKey) {
    // The identity check stops a repeated set of the same key from deleting the key it is about to
    // keep; passing null just deletes the held key.
    if (pKey != _pPrivateKey) {
        delete _pPrivateKey;
        _pPrivateKey = pKey;
    }
}

void DWFSignatureRequest::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The prefix is used only for the descriptor form; a signature document written without
    // eDescriptor gets unprefixed element names.
    const DWFString zPrefix = (nFlags & eDescriptor) != 0 ? namespaceXML(nFlags) : DWFString();
    // Without eSignatureDocument only the descriptor form writes anything: SignatureResource is
    // opened unless the caller already opened it (eElementOpen), then closed. Any other form
    // writes nothing.
    if ((nFlags & eSignatureDocument) == 0) {
        if ((nFlags & eDescriptor) != 0) {
            if ((nFlags & eElementOpen) == 0) {
                rSerializer.startElement(DWFString("SignatureResource"), zPrefix);
            }
            rSerializer.endElement();
        }
        return;
    }
    rSerializer.startElement(DWFString("Signature"), zPrefix);
    // The digests the writer computed while writing the covered members.
    for (DWFSignature::Reference* pBase : _oReferences) {
        // Only references of this request's own Reference type carry a digest stream; other
        // references keep whatever digest value they already hold.
        Reference* pReference = dynamic_cast<Reference*>(pBase);
        if (pReference != nullptr && pReference->getDigestOutputStream() != nullptr) {
            pReference->setDigestValue(new DigestValue(pReference->getDigestOutputStream()->digestBase64()));
        }
    }
    serializeSignedInfo(rSerializer, zPrefix);

    // The signed info is digested separately from writing it, and this digest is what gets signed
    // below.
    DigestValue oSignedInfoDigest;
    digestSignedInfo(oSignedInfoDigest, zPrefix);
    rSerializer.startElement(DWFString("Debug_ExpectedDigestValue"), zPrefix);
    rSerializer.addCData(oSignedInfoDigest.value().empty() ? DWFString("No digest value available")
                                                           : oSignedInfoDigest.value());
    rSerializer.endElement();

    // The unique_ptr frees the value if signing throws or the missing-method exception is raised.
    // With no private key the value is stored unsigned and still written.
    std::unique_ptr<SignatureValue> pValue(new SignatureValue);
    if (_pPrivateKey != nullptr) {
        if (_pSignatureMethod == nullptr) {
            OSTREL_THROW(DWFInvalidArgumentException, u"No signing method set.",
                         "Parvane::DWFSignatureRequest::serializeXML");
        }
        _pSignatureMethod->signDigest(&oSignedInfoDigest, _pDigestMethod, _pPrivateKey, pValue.get());
    }
    setSignatureValue(pValue.release());
    rSerializer.startElement(DWFString("SignatureValue"), zPrefix);
    rSerializer.addCData(_pSignatureValue->value());
    rSerializer.endElement();

    rSerializer.startElement(DWFString("KeyInfo"), zPrefix);
    if (!_zKeyName.empty()) {
        rSerializer.startElement(DWFString("KeyName"), zPrefix);
        rSerializer.addCData(_zKeyName);
        rSerializer.endElement();
    }
    // The signature method's algorithm type picks DSA or RSA children with placeholder text; with
    // no method, no algorithm or any other type the KeyValue element stays empty.
    if (_nKeyValueFlag != 0) {
        rSerializer.startElement(DWFString("KeyValue"), zPrefix);
        DWFAsymmetricAlgorithm* pAlgorithm = _pSignatureMethod != nullptr ? _pSignatureMethod->algorithm() : nullptr;
        const int eType = pAlgorithm != nullptr ? pAlgorithm->type() : 0;
        const auto element = [&](const char* zName, const char* zText) {
            rSerializer.startElement(DWFString(zName), zPrefix);
            rSerializer.addCData(DWFString(zText));
            rSerializer.endElement();
        };
        if (eType == DWFCryptoEngine::eDSA) {
            rSerializer.startElement(DWFString("DSAKeyValue"), zPrefix);
            element("P", "No P available.");
            element("Q", "No Q available.");
            element("G", "No G available.");
            element("Y", "No Y available.");
            element("J", "No J available.");
            element("Seed", "No Seed available.");
            element("PgenCounter", "No PgenCounter available.");
            rSerializer.endElement();
        } else if (eType == DWFCryptoEngine::eRSA) {
            rSerializer.startElement(DWFString("RSAKeyValue"), zPrefix);
            element("Modulus", "No Modulus available.");
            element("Exponent", "No Exponent available.");
            rSerializer.endElement();
        }
        rSerializer.endElement();
    }
    for (X509Data* pData : _oX509Data) {
        pData->serializeXML(rSerializer, zPrefix);
    }
    // Closes KeyInfo, then the Signature element opened at the start.
    rSerializer.endElement();
    rSerializer.endElement();
}

}  // namespace Parvane
